// Mode z's side information: before each plane of a band, the class flags
// and coefficient changes of the predictor sets that serve it, in the walk
// of analysed mode (flags by class and set; changes by tap, class and set,
// for flagged classes only, a set with a reference set sending its change
// less the reference's), coded through the strip's binary coder: a flag by
// an adaptive counter per set and class, a change as an adaptive
// Exp-Golomb code (zero flag, sign, unary exponent, mantissa bits) whose
// decisions learn per set and tap. Any 32-bit change is codable, so the
// encoder sends the fitted weights exactly.
#pragma once

#include <cstdint>

#include "coding/binary_models.h"
#include "image/linear_predictors.h"
#include "image/side_information.h"

namespace plux {

class ZSideInformationModel {
public:
    static constexpr int kExponentSteps = 32;  // exponents 0..31 of a magnitude up to 2^31

    // The flags of a group, then its changes. `encoding`: the coefficients
    // and flags are read (and left as the decoder rebuilds them); otherwise
    // they are written from the decoded values.
    template <class Coder>
    void codeGroup(Coder& coder, LinearPredictors& linear, int group, bool encoding) {
        using namespace side_information_detail;
        const GroupLayout& layout = kGroups[group];
        for (int k = 0; k < kClassCount; ++k)
            for (int i = 0; i < layout.setCount; ++i) {
                const int set = layout.sets[i];
                BitCounter& counter = flags[set][k];
                const int bit = coder.code(linear.classEnabled[set][k] != 0, probability(counter));
                updateCounter<30>(counter, bit);
                linear.classEnabled[set][k] = bit;
            }
        for (int t = 0; t < kTapCount; ++t)
            for (int k = 0; k < kClassCount; ++k)
                for (int i = 0; i < layout.setCount; ++i) {
                    const int set = layout.sets[i];
                    if (!linear.classEnabled[set][k]) continue;
                    const std::int32_t base = reconstructionBase(linear, layout, i, k, t);
                    const std::uint32_t change = encoding ? static_cast<std::uint32_t>(wrappingSubtract(
                                                                linear.coefficients[set][k][t], base))
                                                          : 0u;
                    const std::uint32_t value = codeChange(coder, set, t, change);
                    linear.coefficients[set][k][t] = wrappingAdd(base, static_cast<std::int32_t>(value));
                }
    }

private:
    static int probability(const BitCounter& c) {
        const int p = c.probability16();
        return p < kMinProbability ? kMinProbability : p;
    }
    template <class Coder>
    int codeBit(Coder& coder, BitCounter& counter, int bit) {
        bit = coder.code(bit, probability(counter));
        updateCounter<60>(counter, bit);
        return bit;
    }

    // A 32-bit change as two's complement: zero flag, sign, then the
    // magnitude's exponent in unary and its bits below the leading one.
    template <class Coder>
    std::uint32_t codeChange(Coder& coder, int set, int tap, std::uint32_t change) {
        ChangeCounters& c = counters[set][tap];
        if (!codeBit(coder, c.nonZero, change != 0)) return 0;
        const int negative = codeBit(coder, c.negative, (change >> 31) != 0);
        const std::uint32_t magnitude = negative ? 0u - change : change;  // 1 .. 2^31
        int exponent = 0;
        while (exponent < kExponentSteps - 1) {  // (magnitude >> 32 is never formed)
            const int more = (magnitude >> (exponent + 1)) != 0;
            if (!codeBit(coder, c.exponent[exponent], more)) break;
            ++exponent;
        }
        std::uint32_t value = 1u << exponent;
        for (int j = exponent - 1; j >= 0; --j) {
            const int bit = (magnitude >> j) & 1u;
            const int coded = j == exponent - 1 ? codeBit(coder, c.leading[exponent], bit) : coder.codeEven(bit);
            if (coded) value |= 1u << j;
        }
        return negative ? 0u - value : value;
    }

    struct ChangeCounters {
        BitCounter nonZero, negative;
        BitCounter exponent[kExponentSteps];
        BitCounter leading[kExponentSteps];
    };
    BitCounter flags[kSetCount][kClassCount];
    ChangeCounters counters[kSetCount][kTapCount];
};

}  // namespace plux
