/*
 * Measures the coded length of one group and its plane by running the real encoder on the band's
 * own state, then undoing the run. The cost method first snapshots what the run will change,
 * points the band's coder at a throwaway file, codes the side information and then the plane,
 * reads the length from the coder and copies the snapshot back. The snapshot buffers live as long
 * as the PlaneTrial object, so repeated trials reuse them, and each call overwrites the one
 * before.
 */
#include "image/enc_plane_trial.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "image/enc_group_weights.h"
#include "image/enc_sample_observer.h"
#include "image/side_information.h"

namespace plux {

namespace {

// log2(x) in 1/256 units for x >= 1: the whole part from the highest bit,
// the fraction from the next eight bits read linearly (within 0.09 bit).
std::int64_t log2Units(std::uint32_t x) {
    const int whole = std::bit_width(x) - 1;
    // Shifts the eight bits below the leading one into the low byte and masks the leading one off.
    // For x = 384 whole is 8 and the fraction 128, giving 2176, or 8.5 bits; for x = 3 it gives
    // 384, or 1.5 bits.
    const std::uint32_t fraction = whole >= 8 ? (x >> (whole - 8)) & 255 : (x << (8 - whole)) & 255;
    return whole * 256 + static_cast<std::int64_t>(fraction);
}

constexpr int kRingCells = RowRing::kMargin * 2;

// The eight rows of a residual or squared-error ring, margins included.
void copyRing(const RowRing& ring, int width, std::int16_t* to) {
    const int cells = width + kRingCells;
    for (int r = 0; r < kErrorRingRows; ++r) {
        const std::int16_t* from = ring.row(r) - RowRing::kMargin;
        std::copy(from, from + cells, to + static_cast<std::ptrdiff_t>(r) * cells);
    }
}

void putRingBack(RowRing& ring, int width, const std::int16_t* from) {
    const int cells = width + kRingCells;
    for (int r = 0; r < kErrorRingRows; ++r) {
        const std::int16_t* row = from + static_cast<std::ptrdiff_t>(r) * cells;
        std::copy(row, row + cells, ring.row(r) - RowRing::kMargin);
    }
}

// The sub-predictions whose squared errors plane `plane` stores.
int firstSub(int plane) { return plane == 2 ? 2 : 0; }
// Plane 0 owns rings 0 and 1, plane 2 rings 2 to 4; plane 1 has none, so its trials copy no
// squared errors.
int subCount(int plane) { return plane == 1 ? 0 : (plane == 0 ? 2 : 3); }

}  // namespace

std::int64_t coderPosition(const ArithCoder& coder) {
    // A narrower interval means more information held: halving the range adds 256 units, one bit.
    // The constant 32 bits keeps the result from going negative and cancels in differences.
    return coder.file->writtenBytes() * 8 * 256 + 32 * 256 - log2Units(coder.range);
}

struct PlaneTrial::Saved {
    std::vector<std::int16_t> errorCells;
    std::vector<std::int16_t> squareCells;
    std::optional<PlaneStatistics> statistics;
    std::optional<LaplaceModel> coefficientModel;  // it has no default constructor
    GroupWeights weights;
    std::optional<ArithCoder> coder;
};

PlaneTrial::PlaneTrial(BandCoding& band, EncoderChunks& chunks, BandRange range)
    : band(band), chunks(chunks), range(range), saved(std::make_unique<Saved>()) {}

// Defined here because unique_ptr can only delete Saved where that type is complete.
PlaneTrial::~PlaneTrial() = default;

void PlaneTrial::save(int group) {
    const int plane = planeOfGroup(group);
    const int width = band.shape.width;
    const int cells = (width + kRingCells) * kErrorRingRows;
    saved->errorCells.resize(static_cast<std::size_t>(cells));
    copyRing(band.rings.errorRows[plane], width, saved->errorCells.data());
    // Sized for every sub-prediction, so that ring j sits at offset j * cells whichever plane is
    // saved; restore relies on the same layout.
    saved->squareCells.resize(static_cast<std::size_t>(cells) * kSubPredictionCount);
    for (int j = firstSub(plane); j < firstSub(plane) + subCount(plane); ++j)
        copyRing(band.rings.squaredErrorRows[j], width,
                 saved->squareCells.data() + static_cast<std::ptrdiff_t>(j) * cells);
    saved->statistics.emplace(band.statistics);
    saved->coefficientModel.emplace(band.side.coefficientModel());
    saved->weights = GroupWeights::of(band.side.linear(), group);
    saved->coder.emplace(band.coder);
}

// Needs a preceding save for the same group: the optionals are dereferenced unchecked, and the
// buffers hold only that group's plane.
void PlaneTrial::restore(int group) {
    const int plane = planeOfGroup(group);
    const int width = band.shape.width;
    const int cells = (width + kRingCells) * kErrorRingRows;
    putRingBack(band.rings.errorRows[plane], width, saved->errorCells.data());
    for (int j = firstSub(plane); j < firstSub(plane) + subCount(plane); ++j)
        putRingBack(band.rings.squaredErrorRows[j], width,
                    saved->squareCells.data() + static_cast<std::ptrdiff_t>(j) * cells);
    band.statistics = *saved->statistics;
    band.side.coefficientModel() = *saved->coefficientModel;
    saved->weights.putInto(band.side.linear());
    // The saved copy still points at the real file, so this also detaches the coder from the
    // scratch file before that is destroyed.
    band.coder = *saved->coder;
}

std::int64_t PlaneTrial::cost(int group, EncoderSampleObserver* observer) {
    save(group);
    VolumeFile scratch(VolumeFile::Discarding{});
    // The models code through this coder object: pointed at the scratch
    // file, it takes them along.
    band.coder.initEncoder(&scratch);
    sendSideInformation(band.coder, band.side.coefficientModel(), band.side.linear(), group);
    // Taken after the side information, so that its bits are not charged to the first sample.
    if (observer != nullptr) observer->planeStarts(coderPosition(band.coder));
    setSampleObserver(chunks, observer);
    PlaneCoding coding = planeCoding(band);
    ProgressCounter unreported;  // no reporter: a trial shows no progress
    encodePlane(coding, chunks, unreported, range, planeOfGroup(group));
    // Must be read before restore, which replaces the coder.
    const std::int64_t length = coderPosition(band.coder);
    setSampleObserver(chunks, nullptr);
    restore(group);
    return length;
}

}  // namespace plux
