/*
 * Turns one command line into one compression or restoration and its outcome into an exit status.
 * Help and version requests return before the banner, usage and option errors after it. Otherwise
 * the parsed line becomes a RunArguments, the analysis settings are set, and the chosen road runs
 * with a RunFiles recording what must be undone. Failures arrive as a returned status or as an
 * exception, and a nonzero status from either ends in the same discard.
 */
#include "driver/driver.h"

#include <cstdio>
#include <new>

#include "driver/arguments.h"
#include "driver/container.h"
#include "driver/help_text.h"
#include "driver/paths.h"
#include "driver/quiet_host.h"
#include "driver/roads.h"
#include "image/enc_band_fits.h"
#include "fileio/interrupt_cleanup.h"

namespace plux {

namespace {

constexpr const char* kUsage = "PLUX c[x]|e source [destination]\n";
constexpr const char* kOwnershipNotice = "Copyright (c) the plux developers. Free software, no warranty.\n";

void printBanner(Host& host) {
    char line[96];
    std::snprintf(line, sizeof line, "Standalone PLUMO v2.00 image compressor (v1.%02d).\n",
                  kFormatVersion);
    host.print(line);
    host.print(kOwnershipNotice);
    host.print("\n");
}

int magnitude(int code) { return code < 0 ? -code : code; }

}  // namespace

// The temporary is removed before the interrupt tracker forgets it, so an interrupt between the
// two steps still finds it listed. Its path is empty once the image has its final name, and then
// nothing is removed.
void RunFiles::discard(Host& host) {
    if (compressed) compressed->abandon();
    if (!restoredTemporary.empty()) {
        host.remove(restoredTemporary);
        interrupts::forgetFile(restoredTemporary);
    }
    restoredTemporary.clear();
}

int runPlux(const std::vector<std::string>& args, Host& outerHost) {
    const CommandLine line = parseCommandLine(args);
    if (line.action == CommandLine::Action::Help) {
        outerHost.print(helpText());
        return 0;
    }
    if (line.action == CommandLine::Action::Version) {
        outerHost.print(versionText());
        return 0;
    }
    // Help and version text went to outerHost above, so --quiet does not silence them.
    QuietHost quietHost(outerHost);
    Host& host = line.quiet ? static_cast<Host&>(quietHost) : outerHost;
    printBanner(host);
    switch (line.action) {
        case CommandLine::Action::Usage:
            host.printError(kUsage);
            return -1;
        case CommandLine::Action::UnknownCommand:
            host.printError("Unknown command.\n");
            return 0;
        case CommandLine::Action::BadOption:
            host.printError(line.refusal);
            return -1;
        default:
            break;
    }

    RunArguments run;
    run.source = line.source;
    normaliseSeparators(run.source);
    run.destination = line.destination;
    const char road = line.command[0];
    run.analyse = line.command.size() > 1 && line.command[1] == 'x' ? 1 : 0;
    run.modeZ = line.command.size() > 1 && line.command[1] == 'z';
    run.threads = line.threads;
    // Without a positive --effort, mode z takes its own default here, while the analysis setting
    // below takes the ordinary one.
    run.effort = line.effort > 0 ? line.effort : (run.modeZ ? kZDefaultEffort : kDefaultEffort);
    setAnalysisThreads(line.threads);
    setAnalysisEffort(line.effort > 0 ? line.effort : kDefaultEffort);
    setErrorReason("");  // nothing left over from an earlier run in this process

    // Declared outside the try block, so it outlives the unwinding and discard can still reach the
    // files.
    RunFiles files;
    int status = 0;
    try {
        status = road == 'c' ? compressImage(run, host, files) : decompressImage(run, host, files);
    } catch (const FatalError& failure) {
        host.printError(formatError(failure.code));
        // The code may carry either sign: 5 and -5 both give -5.
        status = -magnitude(failure.code);
    } catch (const std::bad_alloc&) {
        host.printError("ERROR: Not enough memory for this image.\n");
        status = -1;
    }
    if (status != 0) files.discard(host);
    return status;
}

}  // namespace plux
