// Runs a list of coding steps through a real range coder, as an encoder and
// as the decoder that must mirror it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "coding/arith.h"
#include "tests/coding/recording_coder.h"

namespace plux::testing {

template <class Coder>
void encodeSteps(Coder& coder, const std::vector<CoderCall>& steps) {
    for (const CoderCall& step : steps) {
        switch (step.op) {
        case CoderCall::Op::Encode: coder.encode(step.a, step.b, step.c); break;
        case CoderCall::Op::Binary: coder.encodeBinary(static_cast<int>(step.a), step.b, step.c); break;
        case CoderCall::Op::EvenBit: coder.encodeEvenBit(static_cast<int>(step.a)); break;
        }
    }
}

// Decodes the steps and checks that every decision comes back as encoded.
template <class Coder>
void decodeSteps(Coder& coder, const std::vector<CoderCall>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const CoderCall& step = steps[i];
        switch (step.op) {
        case CoderCall::Op::Encode: {
            const std::uint32_t target = coder.getFreq(step.c);
            ASSERT_GE(target, step.a) << "step " << i << ": " << step;
            ASSERT_LT(target, step.a + step.b) << "step " << i << ": " << step;
            coder.decode(step.a, step.b, step.c);
            break;
        }
        case CoderCall::Op::Binary:
            ASSERT_EQ(static_cast<std::uint32_t>(coder.decodeBinary(step.b, step.c)), step.a) << "step " << i;
            break;
        case CoderCall::Op::EvenBit:
            ASSERT_EQ(static_cast<std::uint32_t>(coder.decodeEvenBit()), step.a) << "step " << i;
            break;
        }
    }
}

}  // namespace plux::testing
