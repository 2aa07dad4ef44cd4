// Trial codings of a band's plane, the encoder's alone. At high effort
// levels the encoder weighs alternatives for a group's side information by
// what they really cost: it codes the group and its plane from the band's
// present state into a file that only counts bytes, with the real models,
// statistics and rings, and then puts every bit of that state back. The
// decoder reads whatever side information is finally sent, so any choice
// made this way gives a valid stream.
#pragma once

#include <cstdint>
#include <memory>

#include "coding/arith.h"
#include "image/band_coding.h"

namespace plux {

class EncoderSampleObserver;

// The plane a group's side information precedes: A plane 1, B plane 0, C
// plane 2.
constexpr int planeOfGroup(int group) { return group == 0 ? 1 : (group == 1 ? 0 : 2); }

// Where a coder stands, in 1/256 bit: the bytes written and what the
// interval still holds. Differences of two positions are code lengths.
std::int64_t coderPosition(const ArithCoder& coder);

class PlaneTrial {
public:
    PlaneTrial(BandCoding& band, EncoderChunks& chunks, BandRange range);
    ~PlaneTrial();
    PlaneTrial(const PlaneTrial&) = delete;
    PlaneTrial& operator=(const PlaneTrial&) = delete;

    // Codes `group`'s side information and its plane over the band as the
    // side information now stands, telling `observer` (may be null) of
    // every sample; returns the length in 1/256 bit. Leaves the band as it
    // found it: the coder, the models, the statistics, the residual and
    // squared-error rings, the group's weights and flags; progress is not
    // reported. (The plane's first row and column fold their samples the
    // same way at every coding, so the rings of samples need no copy.) Only
    // the group's own weights are touched: later groups' fits may still be
    // writing theirs on other threads.
    std::int64_t cost(int group, EncoderSampleObserver* observer);

private:
    struct Saved;
    void save(int group);
    void restore(int group);

    BandCoding& band;
    EncoderChunks& chunks;
    BandRange range;
    std::unique_ptr<Saved> saved;
};

}  // namespace plux
