// The range coder's worked examples: coding steps and the exact bytes of the
// stream they give (the coder's output only, before any trailer of the driver).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/coding/recording_coder.h"

namespace plux::testing {

struct StreamExample {
    const char* name;
    std::vector<CoderCall> steps;
    std::vector<std::uint8_t> bytes;
};

inline const std::vector<StreamExample>& streamExamples() {
    static const std::vector<StreamExample> examples = {
        {"no steps", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"even bit 1", {CoderCall::evenBit(1)}, {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"even bit 0", {CoderCall::evenBit(0)}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"even bit 0 then 3 of 10",
         {CoderCall::evenBit(0), CoderCall::encode(3, 2, 10)},
         {0x26, 0x66, 0x66, 0x64, 0, 0, 0, 0}},
        {"range truncation settles two bytes at each step",
         {CoderCall::evenBit(1), CoderCall::encode(0, 1, 65536), CoderCall::encode(65535, 1, 65536)},
         {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
    };
    return examples;
}

}  // namespace plux::testing
