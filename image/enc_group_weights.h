// The weights and flags of one group's sets, kept apart from the rest of
// the linear predictors: while a group is weighed on the coding thread, the
// fits of later groups' sets still write their own tables on worker threads,
// so only the group's own entries (and the flags' counts, which only the
// coding thread moves) may be copied or put back.
#pragma once

#include <algorithm>

#include "image/linear_predictors.h"
#include "image/side_information.h"

namespace plux {

struct GroupWeights {
    int group = 0;
    std::int32_t coefficients[3][kClassCount][kTapCount] = {};
    std::int32_t classEnabled[3][kClassCount] = {};
    int flagCount0 = 0;
    int flagCount1 = 0;

    static GroupWeights of(const LinearPredictors& linear, int group) {
        GroupWeights kept;
        kept.group = group;
        const auto& layout = side_information_detail::kGroups[group];
        for (int i = 0; i < layout.setCount; ++i) {
            const int set = layout.sets[i];
            std::copy(&linear.coefficients[set][0][0], &linear.coefficients[set][0][0] + kClassCount * kTapCount,
                      &kept.coefficients[i][0][0]);
            std::copy(linear.classEnabled[set], linear.classEnabled[set] + kClassCount, kept.classEnabled[i]);
        }
        kept.flagCount0 = linear.flagCount0;
        kept.flagCount1 = linear.flagCount1;
        return kept;
    }

    void putInto(LinearPredictors& linear) const {
        const auto& layout = side_information_detail::kGroups[group];
        for (int i = 0; i < layout.setCount; ++i) {
            const int set = layout.sets[i];
            std::copy(&coefficients[i][0][0], &coefficients[i][0][0] + kClassCount * kTapCount,
                      &linear.coefficients[set][0][0]);
            std::copy(classEnabled[i], classEnabled[i] + kClassCount, linear.classEnabled[set]);
        }
        linear.flagCount0 = flagCount0;
        linear.flagCount1 = flagCount1;
    }
};

}  // namespace plux
