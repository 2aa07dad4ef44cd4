// The sample coders' adaptive statistics, alive from an image's start to its
// finish: one magnitude model per model class (0..23 by plane and activity,
// then the first row's and the first column's), the two-value coder's
// frequencies and the sign contexts' counts.
#pragma once

#include <cstddef>
#include <vector>

#include "coding/arith.h"
#include "image/residual_coder.h"
#include "image/two_value_coder.h"

namespace plux {

class SampleModels {
public:
    static constexpr int kModelClassCount = 26;
    static constexpr int kFirstRowModelClass = 24;
    static constexpr int kFirstColumnModelClass = 25;

    void start(ArithCoder* coder, int direction) {
        magnitudeModels_.clear();
        magnitudeModels_.reserve(kModelClassCount);
        for (int i = 0; i < kModelClassCount; ++i) {
            magnitudeModels_.emplace_back(kMagnitudeSymbols, kInitialLimit, kLimitStep, kMaxLimit);
            magnitudeModels_.back().start(coder, direction);
        }
        signs_.reset();
        twoValue_.reset();
    }

    void finish() {
        for (auto& model : magnitudeModels_) model.finish();
        magnitudeModels_.clear();
    }

    // Side by side, so that the model of a sample is found from its class
    // without loading a pointer first.
    MagnitudeModel& magnitude(int modelClass) { return magnitudeModels_[static_cast<std::size_t>(modelClass)]; }
    // All of them by model class, for a row loop to take once.
    MagnitudeModel* magnitudes() { return magnitudeModels_.data(); }
    TwoValueStatistics& twoValue() { return twoValue_; }
    const TwoValueStatistics& twoValue() const { return twoValue_; }
    SignStatistics& signs() { return signs_; }

private:
    static constexpr int kInitialLimit = 2000;
    static constexpr int kLimitStep = 200;
    static constexpr int kMaxLimit = 8000;

    std::vector<MagnitudeModel> magnitudeModels_;
    TwoValueStatistics twoValue_;
    SignStatistics signs_;
};

}  // namespace plux
