// The linear predictors of analysed mode as encoder and decoder both keep
// them: per set and gradient class twelve weights (units of 1/1024) and a
// flag that says whether the class predicts linearly, the weights at the
// band's start that the side information's changes are taken against, and
// the two counts of the flags' adaptive binary choice.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/set_predictors.h"

namespace plux {

struct LinearPredictors {
    std::int32_t coefficients[kSetCount][kClassCount][kTapCount] = {};
    std::int32_t previousCoefficients[kSetCount][kClassCount][kTapCount] = {};
    std::int32_t classEnabled[kSetCount][kClassCount] = {};
    int flagCount1 = 3;
    int flagCount0 = 1;

    // At the image's start: every weight 0 and the flags' counts fresh.
    // (Every flag is set from the fits or the stream before it is read.)
    void restart() {
        std::memset(coefficients, 0, sizeof coefficients);
        flagCount1 = 3;
        flagCount0 = 1;
    }
    // At a band's start: the weights its changes are taken against.
    void startBand() { std::memcpy(previousCoefficients, coefficients, sizeof coefficients); }
};

}  // namespace plux
