// Helpers of the hostile-input tests: whole runs of the program on the
// in-memory host, and the files a run leaves.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/driver/image_files.h"
#include "tests/support/fake_host.h"

namespace plux::test {

inline int run(FakeHost& host, const std::vector<std::string>& args) {
    std::vector<std::string> all{"plux"};
    all.insert(all.end(), args.begin(), args.end());
    return runPlux(all, host);
}

// Every file name of the host, sorted: shows that nothing else was left.
inline std::vector<std::string> namesOf(const FakeHost& host) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : host.files) names.push_back(name);
    return names;
}

// Pixels that are neither flat nor random: runs, steps and some noise, so
// that every coder of the codec takes part.
inline Bytes texturedPixels(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i % 5 == 0 ? random() : 90 + (i / 7) % 40);
    return bytes;
}

// The printed form of a read error on `name`.
inline std::string readError(const std::string& name) {
    return "\nERROR 006: Unable to read from file '" + name + "'.\n";
}

inline bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace plux::test
