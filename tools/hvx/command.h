#pragma once
// One hvx command: its name, help text, options and what it does. Each lives
// in its own command_*.cpp; main only dispatches.

#include <span>

#include "cli_args.h"

namespace hvx {

struct Command {
    const char* name;
    const char* summary;      // one line for "hvx --help"
    const char* usage;        // "hvx detect [--usb] [--address A] ..."
    const char* description;  // paragraph(s) for "hvx NAME --help"
    std::span<const CommandOption> options;
    // Exit status: 0 success, 1 failure. Throws UsageError, HvxFailure or ToolError.
    int (*run)(const Arguments& arguments);
    // Words without "--" the command takes (export: RECORD.cih OUTPUT).
    std::size_t positionals = 0;
};

const Command& statusCommand();
const Command& detectCommand();
const Command& infoCommand();
const Command& setCommand();
const Command& snapshotCommand();
const Command& recordCommand();
const Command& demoCommand();
const Command& exportCommand();

}  // namespace hvx
