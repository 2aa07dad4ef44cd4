// The six predictor sets: median, directional and linear prediction of one
// value of a sample or difference ring, and the gradient class that selects a
// set's linear weights. Pure functions of the ring rows and the position; they
// run up to three times per coded sample, so they live here inline.
#pragma once

#include <cstdint>

namespace plux {

constexpr int kSetCount = 6;
constexpr int kClassCount = 21;
constexpr int kTapCount = 12;

// The four ring rows a prediction at image row r reads: r, r-1, r-2, r-3.
// Each pointer addresses column 0; indices -3 .. width+2 are valid.
struct RingRows {
    const std::int16_t* row0;
    const std::int16_t* row1;
    const std::int16_t* row2;
    const std::int16_t* row3;
};

using SetCoefficients = std::int32_t[kClassCount][kTapCount];
using SetClassFlags = std::int32_t[kClassCount];

// Preconditions for all: 1 <= x <= width-1, r >= 1. `set` 0..2 predicts a
// sample ring, 3..5 a difference ring.
int predictMedian(const RingRows& rows, int x, int r, int set);
int predictDirectional(const RingRows& rows, int x, int r, int set);
int gradientClass(const RingRows& rows, int x);
// The linear prediction with one class's twelve weights (units of 1/1024).
int predictLinear(const RingRows& rows, int x, const std::int32_t (&weights)[kTapCount]);
int predictFromSet(const RingRows& rows, int x, int r, int set, bool analyse,
                   const SetCoefficients& coefficients, const SetClassFlags& classEnabled);

}  // namespace plux
