#include "driver/driver.h"

#include <cstdio>
#include <new>

#include "driver/container.h"
#include "driver/paths.h"
#include "driver/roads.h"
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

void RunFiles::discard(Host& host) {
    if (compressed) compressed->abandon();
    if (!restoredTemporary.empty()) {
        host.remove(restoredTemporary);
        interrupts::forgetFile(restoredTemporary);
    }
    restoredTemporary.clear();
}

int runPlux(const std::vector<std::string>& args, Host& host) {
    printBanner(host);
    if (args.size() < 3) {
        host.print(kUsage);
        return -1;
    }
    RunArguments run;
    run.source = args[2];
    normaliseSeparators(run.source);
    if (args.size() > 3) run.destination = args[3];

    const std::string& command = args[1];
    const char road = command.empty() ? '\0' : command[0];
    if (road != 'c' && road != 'e') {
        host.print("Unknown command.\n");
        return 0;
    }
    run.analyse = command.size() > 1 && command[1] == 'x' ? 1 : 0;

    RunFiles files;
    int status = 0;
    try {
        status = road == 'c' ? compressImage(run, host, files) : decompressImage(run, host, files);
    } catch (const FatalError& failure) {
        host.print(formatError(failure.code));
        status = -magnitude(failure.code);
    } catch (const std::bad_alloc&) {
        host.print("ERROR: Not enough memory for this image.\n");
        status = -1;
    }
    if (status != 0) files.discard(host);
    return status;
}

}  // namespace plux
