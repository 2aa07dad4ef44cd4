// The side information of one predictor group, apart from the analysis that
// chooses it: the encoder sends the class flags and coefficient changes of
// its linear predictors, the decoder reads them into its own. Both take
// changes against previousCoefficients (the snapshot of the band start).
#pragma once

#include <cstdint>
#include <memory>

#include "coding/arith.h"
#include "coding/laplace.h"
#include "image/linear_predictors.h"

namespace plux {

// The predictor groups, each sent before the plane it serves.
constexpr int kGroupA = 0;  // set 1, before plane 1
constexpr int kGroupB = 1;  // sets 0 and 3, before plane 0
constexpr int kGroupC = 2;  // sets 2, 4 and 5, before plane 2

namespace side_information_detail {

struct GroupLayout {
    int setCount;
    int sets[3];
    int reference[3];  // the set whose change is subtracted, or -1
};

// Groups A, B and C, each in the order its sets are sent.
constexpr GroupLayout kGroups[3] = {
    {1, {1, 0, 0}, {-1, -1, -1}},
    {2, {0, 3, 0}, {1, -1, -1}},
    {3, {2, 4, 5}, {1, 3, 4}},
};

// Coefficients combine in 32-bit wrapping arithmetic, as the linear predictor
// uses them; the two sides compute the same wrapped values.
inline std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Where the decoder puts a coefficient before adding the value received:
// its value at the start of the band plus the reference set's change, which
// is settled already (an earlier group, or an earlier set of this walk).
inline std::int32_t reconstructionBase(const LinearPredictors& linear, const GroupLayout& layout, int i, int k,
                                       int t) {
    const int set = layout.sets[i];
    const int reference = layout.reference[i];
    std::int32_t base = linear.previousCoefficients[set][k][t];
    if (reference >= 0)
        base = wrappingAdd(base, wrappingSubtract(linear.coefficients[reference][k][t],
                                                  linear.previousCoefficients[reference][k][t]));
    return base;
}

}  // namespace side_information_detail

// Group 0 (A) = set 1, 1 (B) = sets 0 and 3, 2 (C) = sets 2, 4 and 5.
// Encoder: the coefficients of every flagged class end as the decoder
// reconstructs them (a change beyond what coefficientModel codes is sent as
// the largest codable step towards it).
// The flags go through `coder`, the changes through `coefficientModel`.
void sendSideInformation(ArithCoder& coder, LaplaceModel& coefficientModel, LinearPredictors& linear, int group);
void receiveSideInformation(ArithCoder& coder, LaplaceModel& coefficientModel, LinearPredictors& linear, int group);

// The side information's state from an image's start to its finish: the
// linear predictors both sides keep and the model their changes are coded
// with (a Laplace model of shift 6 and escape 256).
class SideInformation {
public:
    void start(ArithCoder* coder, int direction) {
        coefficientModel_ = std::make_unique<LaplaceModel>(kCoefficientShift, kCoefficientEscape);
        coefficientModel_->start(coder, direction);
        linear_.restart();
    }
    void finish() {
        coefficientModel_->finish();
        coefficientModel_.reset();
    }

    LinearPredictors& linear() { return linear_; }
    const LinearPredictors& linear() const { return linear_; }
    LaplaceModel& coefficientModel() { return *coefficientModel_; }

    // At a band's start: the weights its changes are taken against.
    void startBand() { linear_.startBand(); }
    void receive(ArithCoder& coder, int group) { receiveSideInformation(coder, *coefficientModel_, linear_, group); }

private:
    static constexpr int kCoefficientShift = 6;
    static constexpr int kCoefficientEscape = 256;

    LinearPredictors linear_;
    std::unique_ptr<LaplaceModel> coefficientModel_;
};

// The encoder fits all sets of a band on worker threads from the band's
// start (the default), or each on the calling thread just before its group
// is sent; the coded stream is the same.
void setParallelAnalysis(bool enabled);

}  // namespace plux
