// Shared by the fuzz targets that run the whole program: runPlux on the
// in-memory host, and the checks every run must pass whatever it was given.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/fake_host.h"

namespace plux::fuzz {

// A host with no terminal: a prompt for a missing volume or a full disk
// fails at once instead of waiting for a key that never comes.
inline FakeHost quietHost() {
    FakeHost host;
    host.console = false;
    return host;
}

inline int runCommand(FakeHost& host, const std::string& command, const std::string& source,
                      const std::string& destination) {
    return runPlux({"plux", command, source, destination}, host);
}

// After a run: on success the host holds exactly `before` and the output;
// after a failure exactly `before` (no temporary, no half-written output).
inline void expectFilesLeft(const FakeHost& host, std::vector<std::string> before, int status,
                            const std::string& output) {
    if (status == 0) before.push_back(output);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : host.files) names.push_back(name);
    std::sort(before.begin(), before.end());
    if (names != before) std::abort();
    if (status > 0) std::abort();
}

}  // namespace plux::fuzz
