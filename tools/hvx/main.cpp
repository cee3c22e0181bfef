// hvx: drives cameras through HVXLIB from a shell. "hvx --help" lists the
// commands; "hvx COMMAND --help" explains one.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command.h"
#include "hvx_status.h"

namespace {

using hvx::Command;

// The commands in the order the overview prints them; export and demo are compiled in only with
// their build macros. findCommand searches this list from the start, and the first name that
// matches wins.
const Command* const kCommands[] = {
    &hvx::statusCommand(), &hvx::detectCommand(),   &hvx::infoCommand(),
    &hvx::setCommand(),    &hvx::snapshotCommand(), &hvx::recordCommand(),
#ifdef HVX_WITH_EXPORT
    &hvx::exportCommand(),
#endif
#ifdef HVX_WITH_DEMO
    &hvx::demoCommand(),
#endif
};

void printOverview(std::FILE* out) {
    std::fprintf(out,
                 "usage: hvx COMMAND [options]   (hvx COMMAND --help for its options)\n\n"
                 "Commands:\n");
    for (const Command* command : kCommands) {
        // %-10s pads each name to ten columns so the summaries line up.
        std::fprintf(out, "  %-10s %s\n", command->name, command->summary);
    }
}

void printCommandHelp(const Command& command) {
    std::printf("usage: %s\n\n%s\n\n%s", command.usage, command.description,
                hvx::optionHelp(command.options).c_str());
}

const Command* findCommand(const std::string& name) {
    for (const Command* command : kCommands) {
        if (name == command->name) {
            return command;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // With no command at all, the overview goes to stderr and the exit status is 2, as for the
    // other usage errors.
    if (argc < 2) {
        printOverview(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printOverview(stdout);
        return 0;
    }
    const Command* command = findCommand(name);
    if (command == nullptr) {
        std::fprintf(stderr, "hvx: unknown command '%s'\n\n", name.c_str());
        printOverview(stderr);
        return 2;
    }
    const std::vector<std::string> words(argv + 2, argv + argc);
    // Any --help or -h among the words wins over parsing, so help still works when the other
    // options are invalid.
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            printCommandHelp(*command);
            return 0;
        }
    }
    try {
        // Exit status: the command's own result, 2 for a UsageError (printed with the usage line),
        // or 1 for any other exception, such as HvxFailure or ToolError.
        return command->run(hvx::Arguments::parse(words, command->options, command->positionals));
    } catch (const hvx::UsageError& error) {
        std::fprintf(stderr, "hvx %s: %s\nusage: %s\n", command->name, error.what(),
                     command->usage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "hvx %s: %s\n", command->name, error.what());
        return 1;
    }
}
