/*
 * Turns the program's arguments into a CommandLine, touching no file and printing nothing. The
 * parser walks left to right with one index: first the command word, then options until a
 * non-option or "--", then one or two paths. Numeric option values go through a strict digit
 * check, and a bad one ends the parse at once with a ready-made message in the result. The caller
 * must look at the action first, since the source is filled in only when it is Run.
 */
#include "driver/arguments.h"

#include <cstddef>

namespace plux {

namespace {

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// A number of decimal digits only, 1 .. most.
std::optional<int> countFrom(const std::string& text, int most) {
    // Three digits at most keep the sum below 1000, so it cannot overflow however long the
    // argument is. "008" passes as 8, "0008" does not.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Zero is refused, so a 0 in the result still means that the option was not given.
    if (value < 1 || value > most) return std::nullopt;
    return value;
}

CommandLine refuse(CommandLine line, const std::string& why) {
    line.action = CommandLine::Action::BadOption;
    line.refusal = "ERROR: " + why + "\nTry 'plux --help' for the commands and options.\n";
    return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.size() >= 2 && isHelp(args[1])) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (args.size() >= 2 && args[1] == "--version") {
        line.action = CommandLine::Action::Version;
        return line;
    }
    if (args.size() < 3) return line;  // Usage
    line.command = args[1];
    // Only the first letter is judged here; the whole word stays in the command field. An empty
    // command becomes '\0' and ends as unknown.
    const char road = line.command.empty() ? '\0' : line.command[0];
    if (road != 'c' && road != 'e') {
        line.action = CommandLine::Action::UnknownCommand;
        return line;
    }

    std::size_t next = 2;
    for (; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone is a path
        if (arg == "--") {
            ++next;
            break;
        }
        if (arg == "-q" || arg == "--quiet") {
            line.quiet = true;
        } else if (isHelp(arg)) {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (arg == "-j" || arg == "--threads" || arg.rfind("-j", 0) == 0 ||
                   arg.rfind("--threads=", 0) == 0) {
            std::string value;
            if (arg == "-j" || arg == "--threads") {
                if (next + 1 == args.size()) return refuse(line, arg + " needs a number of threads.");
                // The next argument is taken as the value whatever it looks like, so "-j -q" is
                // refused as a bad count.
                value = args[++next];
            } else {
                // Cuts 2 characters from "-j8" or 10 from "--threads=8", leaving "8" either way.
                value = arg.substr(arg[1] == 'j' ? 2 : 10);
            }
            const std::optional<int> count = countFrom(value, kMostThreads);
            if (!count)
                return refuse(line, "Invalid thread count '" + value + "': give a number from 1 to " +
                                        std::to_string(kMostThreads) + ".");
            line.threads = *count;
        } else if (arg == "--effort" || arg.rfind("--effort=", 0) == 0) {
            std::string value;
            if (arg == "--effort") {
                if (next + 1 == args.size()) return refuse(line, "--effort needs a level.");
                value = args[++next];
            } else {
                value = arg.substr(9);
            }
            const std::optional<int> level = countFrom(value, kMostEffortLevel);
            if (!level)
                return refuse(line, "Invalid effort level '" + value + "': give a number from 1 to " +
                                        std::to_string(kMostEffortLevel) + ".");
            line.effort = *level;
        } else {
            return refuse(line, "Unknown option '" + arg + "'.");
        }
    }

    // `next` never passes args.size(), so this cannot wrap. For "plux c -q a b" it is 5 - 3 = 2
    // paths.
    const std::size_t paths = args.size() - next;
    // More than one destination is what a shell glob makes of "plux c *.tga":
    // refused before anything is touched, so no file is overwritten by mistake.
    if (paths < 1 || paths > 2) {
        line.action = CommandLine::Action::Usage;
        return line;
    }
    line.source = args[next];
    if (paths == 2) line.destination = args[next + 1];
    line.action = CommandLine::Action::Run;
    return line;
}

}  // namespace plux
