// LaplaceModel: codes signed integers peaked at zero. A value is split into
// a zero decision, a sign decision, the low `shift` bits of the magnitude
// (uniform) and the rest of the magnitude, the quotient, which an inner
// order-0 model learns. Quotients of escapeSymbol and above go through the
// inner model's escape symbol followed by a uniform code.
#pragma once

#include <cstdint>

#include "coding/arith.h"
#include "coding/assert_lines.h"
#include "coding/compress.h"
#include "coding/order0.h"
#include "fileio/errors.h"

namespace plux {

template <class Coder>
class BasicLaplaceModel : public BasicStreamCompress<Coder> {
public:
    static constexpr int kMaxShift = 10;
    static constexpr std::uint32_t kHalvingSum = 6000;  // a count pair above this is halved
    static constexpr std::uint32_t kWideChunk = 0x4000;  // escape chunk for small shifts

    // shift 0 to 10 (anything else ends the run); escapeSymbol + 1 must be a
    // valid symbol count of the inner model (a power of two, or one more).
    BasicLaplaceModel(int shift, int escapeSymbol)
        : escapeSymbol(escapeSymbol),
          shift(checkedShift(shift)),
          quotientModel(escapeSymbol + 1, 500, 500, 8000) {}

    int start(Coder* coderToUse, int codingDirection) override {
        nonzeroCount = (1u << shift) + 1;
        zeroCount = 1;
        positiveCount = 1;
        negativeCount = 1;
        quotientModel.start(coderToUse, codingDirection);
        return BasicStreamCompress<Coder>::start(coderToUse, codingDirection);
    }

    int finish() override {
        quotientModel.finish();
        return BasicStreamCompress<Coder>::finish();
    }

    // v must be 0 or have a quotient below max(escapeSymbol, quotientBound()),
    // that is |v| up to 131008 for (6, 256); a larger one ends the run after
    // its first steps have been coded.
    int put(int v) override {
        Coder& coder = *this->coder;
        halveCounts();
        if (v == 0) {
            coder.encodeBinary(0, zeroCount, nonzeroCount);
            zeroCount += 3;
            return 0;
        }
        coder.encodeBinary(1, zeroCount, nonzeroCount);
        nonzeroCount += 3;
        // The magnitude in unsigned arithmetic, so that no value overflows.
        std::uint32_t magnitude;
        if (v < 0) {
            coder.encodeBinary(1, positiveCount, negativeCount);
            negativeCount += 1;
            magnitude = 0u - static_cast<std::uint32_t>(v);
        } else {
            coder.encodeBinary(0, positiveCount, negativeCount);
            positiveCount += 1;
            magnitude = static_cast<std::uint32_t>(v);
        }
        std::uint32_t u = magnitude - 1;
        if (shift > 0) {
            coder.encode(u & mask(), 1, mask() + 1);
            u >>= shift;
        }
        const auto escape = static_cast<std::uint32_t>(escapeSymbol);
        if (u < escape) {
            quotientModel.encode(static_cast<int>(u), escapeSymbol);
            return 0;
        }
        quotientModel.encode(escapeSymbol, escapeSymbol);
        if (u >= quotientBound()) [[unlikely]]
            assertFailed(assert_line::kLaplaceSymbol, "laplace", "Symbol out of range");
        if (shift <= 3) {
            std::uint32_t w = u - escape;
            for (; w > kWideChunk - 1; w -= kWideChunk) coder.encodeEvenBit(1);
            coder.encodeEvenBit(0);
            coder.encode(w, 1, kWideChunk);
        } else {
            coder.encode(u - escape, 1, escapeRange());
        }
        return 0;
    }

    int get(int* out) override {
        Coder& coder = *this->coder;
        halveCounts();
        if (coder.decodeBinary(zeroCount, nonzeroCount) == 0) {
            zeroCount += 3;
            *out = 0;
            return 0;
        }
        nonzeroCount += 3;
        const bool negative = coder.decodeBinary(positiveCount, negativeCount) != 0;
        if (negative) {
            negativeCount += 1;
        } else {
            positiveCount += 1;
        }
        std::uint32_t lowBits = 0;
        if (shift > 0) {
            lowBits = getFreqChecked(coder, mask() + 1, assert_line::kLaplaceDamagedLowBits, "laplace");
            coder.decode(lowBits, 1, mask() + 1);
        }
        int quotient = 0;
        quotientModel.decode(&quotient, escapeSymbol);
        auto u = static_cast<std::uint32_t>(quotient);
        if (quotient == escapeSymbol) u = decodeEscapedQuotient(coder);
        const std::uint32_t m = lowBits + (u << shift) + 1;  // below 2^18: fits an int
        *out = negative ? -static_cast<int>(m) : static_cast<int>(m);
        return 0;
    }

private:
    static int checkedShift(int shift) {
        if (static_cast<unsigned>(shift) > kMaxShift) [[unlikely]]
            assertFailed(assert_line::kLaplaceShift, "laplace", "Shift out of range in LaplaceModel");
        return shift;
    }

    std::uint32_t mask() const { return (1u << shift) - 1; }
    // Escaped quotients must stay below this (2047 for shift 6).
    std::uint32_t quotientBound() const { return 0x1FFFFu >> shift; }
    // Width of the uniform code after an escape, at least 255 (1792 for (6, 256)).
    std::uint32_t escapeRange() const {
        const int n = static_cast<int>(quotientBound()) - escapeSymbol + 1;
        return static_cast<std::uint32_t>(n < 255 ? 255 : n);
    }

    void halveCounts() {
        if (zeroCount + nonzeroCount > kHalvingSum) {
            zeroCount = zeroCount / 2 + 1;
            nonzeroCount = nonzeroCount / 2 + 1;
        }
        if (positiveCount + negativeCount > kHalvingSum) {
            positiveCount = positiveCount / 2 + 1;
            negativeCount = negativeCount / 2 + 1;
        }
    }

    // The decoder's side of an escape. Any quotient at or above the bound is
    // one the encoder refuses, so it is reported as damage; that also bounds
    // the run of even bits for the small shifts.
    std::uint32_t decodeEscapedQuotient(Coder& coder) {
        const auto escape = static_cast<std::uint32_t>(escapeSymbol);
        std::uint32_t u;
        if (shift <= 3) {
            std::uint32_t w = 0;
            while (coder.decodeEvenBit() != 0) {
                w += kWideChunk;
                if (w + escape >= quotientBound()) [[unlikely]]
                    raiseDamagedData(assert_line::kLaplaceDamagedEscape, "laplace");
            }
            const std::uint32_t t = getFreqChecked(coder, kWideChunk, assert_line::kLaplaceDamagedEscape, "laplace");
            coder.decode(t, 1, kWideChunk);
            u = w + t + escape;
        } else {
            const std::uint32_t n = escapeRange();
            const std::uint32_t t = getFreqChecked(coder, n, assert_line::kLaplaceDamagedEscape, "laplace");
            coder.decode(t, 1, n);
            u = t + escape;
        }
        if (u >= quotientBound()) [[unlikely]]
            raiseDamagedData(assert_line::kLaplaceDamagedEscape, "laplace");
        return u;
    }

    // --- Fields, in the stream format's order (before them the Compress fields).
    int escapeSymbol;
    int shift;
    std::uint32_t zeroCount = 0;
    std::uint32_t nonzeroCount = 0;
    std::uint32_t positiveCount = 0;
    std::uint32_t negativeCount = 0;
    // Held by value: its encode/decode are plain calls, and its tables exist
    // only between start and finish.
    BasicOrder0Model<Coder> quotientModel;
};

using LaplaceModel = BasicLaplaceModel<ArithCoder>;

}  // namespace plux
