// Helpers of the mode z tests: an in-process cz run that keeps the coded
// file even where storing would be smaller (so the strip road is seen for
// every kind, whatever the strip coder makes of it), and the fields of a
// mode z file.
#pragma once

#include <cstdint>
#include <string>

#include "driver/roads.h"
#include "tests/driver/hostile_runs.h"

namespace plux::test {

inline int compressZ(FakeHost& host, const std::string& source, const std::string& destination, int threads = 0) {
    RunArguments run;
    run.source = source;
    run.destination = destination;
    run.modeZ = true;
    run.threads = threads;
    run.storeWhenSmaller = false;
    RunFiles files;
    try {
        const int status = compressImage(run, host, files);
        if (status != 0) files.discard(host);
        return status;
    } catch (const FatalError& failure) {
        files.discard(host);
        return failure.code;
    }
}

inline std::uint64_t bigEndianAt(const Bytes& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

inline bool isModeZ(const Bytes& plx) { return plx.size() > 8 && plx[3] == '4' && plx[8] == 2; }

// Where the first image's record starts: after "PLX4", the length and the description.
inline std::size_t firstRecord(const Bytes& plx) { return 8 + static_cast<std::size_t>(bigEndianAt(plx, 4, 4)); }

inline void putBigEndianAt(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(value >> (8 * (count - 1 - i)));
}

}  // namespace plux::test
