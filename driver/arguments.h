// The command line: the command, the options after it and the paths.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plux {

struct CommandLine {
    enum class Action {
        Run,             // command, options and one or two paths
        Help,            // --help (or -h) in the command's place or among the options
        Version,         // --version
        Usage,           // too few or too many paths: the usage line, status -1
        UnknownCommand,  // "Unknown command.", status 0 as ever
        BadOption,       // `refusal` says what is wrong, status -1
    };
    Action action = Action::Usage;
    std::string command;
    bool quiet = false;
    int threads = 0;  // analysis threads of cx; 0 = one per core
    int effort = 0;   // analysis effort of cx, 1 .. kMostEffortLevel; 0 = the default
    std::string source;
    std::optional<std::string> destination;
    std::string refusal;
};

// `args` as the program received them, its own name first. Options come after
// the command and before the paths; "--" ends them, so a path may start with
// '-'. A call without options reads as it always has: command, source and an
// optional destination.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The most analysis threads -j accepts.
constexpr int kMostThreads = 256;
// The highest level --effort accepts.
constexpr int kMostEffortLevel = 9;

}  // namespace plux
