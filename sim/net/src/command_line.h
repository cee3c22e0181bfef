#pragma once
// The options of the wn2-sim program.

#include <optional>
#include <string>
#include <vector>

#include "netsim/simulator.h"

namespace netsim {

struct ProgramOptions {
    SimulatorOptions simulator;
    int statsIntervalSeconds = 0;  // 0: no periodic report
    bool help = false;
};

// Arguments without the program name. Nothing, with the reason in error,
// when an option is unknown or its value does not parse.
std::optional<ProgramOptions> parseCommandLine(const std::vector<std::string>& arguments,
                                               std::string& error);
std::string usageText();

std::optional<std::uint32_t> parseDottedAddress(const std::string& text);

}  // namespace netsim
