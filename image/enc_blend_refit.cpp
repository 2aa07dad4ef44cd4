/*
 * Measures one trial coding of a plane and refits its predictor sets to the blend that was really
 * coded. The constructor sizes the shared scratch, and sampleCoded then charges each sample's
 * coded length to its class in every slot and records a weight and target. sumUp must run after
 * the last sample and before refit, which solves one class's sums. A sample is known only by its
 * index, so row and column are recovered from it later: samples have to arrive row by row, columns
 * 1 to width-1, in every trial.
 */
#include "image/enc_blend_refit.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "image/enc_band_analysis.h"
#include "image/enc_chunk_samples.h"
#include "image/enc_plane_trial.h"
#include "image/pixel_predictor.h"

namespace plux {

namespace {

// The plane's sets by the slot of the chunk's sub-predictions.
int setOfSlot(int plane, int slot) {
    // The slot order has to be that of chunk.subPrediction: plane 0 has its own set first, plane 2
    // has its own set last.
    if (plane == 1) return 1;
    if (plane == 0) return slot == 0 ? 0 : 3;
    return slot == 0 ? 4 : (slot == 1 ? 5 : 2);
}

int slotCount(int plane) { return plane == 1 ? 1 : (plane == 0 ? 2 : 3); }

const RingRows& ringOfSlot(const PlaneRows& rows, int plane, int slot) {
    // A sample's class is taken from these rows and its taps later from ringOfSet, so the two
    // mappings must agree. The index into differences counts within the plane: plane 2's slot 0 is
    // differences[0], while its set 4 is differenceRows[1].
    if (plane == 1) return rows.samples;
    if (plane == 0) return slot == 0 ? rows.samples : rows.differences[0];
    return slot == 2 ? rows.samples : rows.differences[slot];
}

const RowRing& ringOfSet(const CodecRings& rings, int set) {
    return set < 3 ? rings.sampleRows[set] : rings.differenceRows[set - 3];
}

// The sample of another plane that a difference set's prediction adds.
int offsetOfSlot(const PlaneRows& rows, int plane, int slot, int x) {
    // These are the samples crossPlane adds in the chunk pass; a slot that predicts its own plane
    // gets 0.
    if (plane == 0) return slot == 1 ? rows.plane1.row0[x] : 0;
    if (plane == 2) return slot == 0 ? rows.plane0.row0[x] : (slot == 1 ? rows.plane1.row0[x] : 0);
    return 0;
}

// The blend's share of each sub-prediction at chunk entry i, as the plane
// predictor weighs them (blendPlane0, blendPlane2); false where a level has
// wrapped negative and the blend's weights mean nothing.
bool blendShares(const ChunkSamples& c, int plane, int i, double (&share)[3]) {
    if (plane == 1) {
        share[0] = 1.0;
        return true;
    }
    if (plane == 0) {
        // By now errorSum holds the error levels, which the chunk pass writes over the sums. Each
        // share grows with the other slot's level: a = 10 and b = 30 give den = 50 and shares of
        // 0.6 and 0.4.
        const std::int64_t a = c.errorSum[0][i], b = c.errorSum[1][i];
        if (a < 0 || b < 0) return false;
        const std::int64_t den = b + 2 * a;
        if (den == 0) {
            share[0] = share[1] = 0.5;
            return true;
        }
        // The blend computes this divisor in 32 bits, where a larger one wraps negative.
        if (den > 0x7FFFFFFF) return false;
        share[0] = static_cast<double>(b) / static_cast<double>(den);
        share[1] = static_cast<double>(2 * a) / static_cast<double>(den);
        return true;
    }
    const std::int64_t a = c.errorSum[0][i], b = c.errorSum[1][i], cc = c.errorSum[2][i];
    if (a < 0 || b < 0 || cc < 0) return false;
    const std::int64_t wa = 2 * b * cc, wb = 2 * cc * a, wc = 3 * a * b, d = wa + wb + wc;
    // The blend takes the plain mean of the three for totals this small. Levels of 1, 1 and 1
    // already total 7 and give 2/7, 2/7 and 3/7.
    if (d <= 5) {
        share[0] = share[1] = share[2] = 1.0 / 3.0;
        return true;
    }
    share[0] = static_cast<double>(wa) / static_cast<double>(d);
    share[1] = static_cast<double>(wb) / static_cast<double>(d);
    share[2] = static_cast<double>(wc) / static_cast<double>(d);
    return true;
}

constexpr std::size_t kClassSumCells = static_cast<std::size_t>(kClassCount) * kTapCount * kNormalColumns;

}  // namespace

BlendRefit::BlendRefit(const BandCoding& band, BandRange range, int plane, bool withSums, ClassMap& classMap)
    : band(band), range(range), plane(plane), withSums(withSums), classMap(classMap), fillMap(!classMap.filled) {
    // fillMap took the old value in the initialiser list, so only the first object built on this
    // map appends classes.
    classMap.filled = true;
    const std::size_t samples =
        static_cast<std::size_t>(std::max(band.shape.width - 1, 0)) * static_cast<std::size_t>(range.rowCount);
    for (int slot = 0; slot < slotCount(plane); ++slot) {
        if (fillMap) classMap.classes[slot].reserve(samples);
        if (!withSums) continue;
        classMap.scale[slot].resize(samples);
        classMap.target[slot].resize(samples);
    }
}

int BlendRefit::slotOf(int set) const {
    for (int slot = 0; slot < slotCount(plane); ++slot)
        if (setOfSlot(plane, slot) == set) return slot;
    // A set that does not predict this plane ends up here too, so callers must pass only the
    // plane's own sets.
    return 0;
}

void BlendRefit::sampleCoded(const PlaneRows& rows, const ChunkSamples& chunk, int i, int r, int x, int prediction) {
    // The length is how far the coder moved since the previous sample. It is charged once in each
    // slot, so lengths of different slots describe the same bits and must not be added together.
    const std::int64_t position = coderPosition(band.coder);
    const std::int64_t length = position - lastPosition;
    lastPosition = position;
    if (firstRow < 0) firstRow = r;

    const int slots = slotCount(plane);
    const std::size_t n = sampleIndex++;
    for (int slot = 0; slot < slots; ++slot) {
        int k;
        if (fillMap) {
            k = set_predictor_detail::gradientClass(set_predictor_detail::gather(ringOfSlot(rows, plane, slot), x));
            classMap.classes[slot].push_back(static_cast<std::uint8_t>(k));
        } else {
            k = classMap.classes[slot][n];
        }
        ++counts[slot][k];
        lengths[slot][k] += length;
    }
    if (!withSums) return;
    double share[3];
    bool blended = blendShares(chunk, plane, i, share);
    // A sample the two-value coder codes as one of its values costs the
    // same whatever the prediction: it has no say in the fit.
    const std::int32_t decision = chunk.twoValue[i];
    // Symbol 2 means the sample was neither of the two values, so it still depends on the
    // prediction and stays in the fit.
    if (decision != kNoTwoValues && ((decision >> chunk_samples_detail::kSymbolShift) & 3) != 2)
        blended = false;
    const int sample = rows.sampleOut[x];
    // The bias correction and the clamp: what the coder adds to the blend.
    const int correction = prediction - chunk.planePrediction[i];
    const int residual = sample - prediction;
    // Cauchy weights 4 / (e^2 + 4) of the coded residual, as the reweighted
    // fits of the rings use.
    const double robust = 4.0 / (static_cast<double>(residual) * residual + 4.0);
    for (int slot = 0; slot < slots; ++slot) {
        if (!blended || share[slot] <= 0.0) {
            classMap.scale[slot][n] = 0.0;
            continue;
        }
        double wanted = static_cast<double>(sample - correction);
        for (int other = 0; other < slots; ++other)
            if (other != slot) wanted -= share[other] * chunk.subPrediction[other][i];
        // With shares 0.6 and 0.4, a sample of 100, a correction of 2 and the other sub-prediction
        // at 90, slot 0 is asked for (98 - 36) / 0.6 = 103.33. The offset comes off last because
        // the set's weights predict only the difference.
        wanted = wanted / share[slot] - offsetOfSlot(rows, plane, slot, x);
        // Weight robust * share^2 on (wanted - weights . taps)^2, kept as
        // its square root so the products below square it.
        classMap.scale[slot][n] = robust * share[slot] * share[slot];
        classMap.target[slot][n] = wanted;
    }
}

void BlendRefit::sumPart(int slot, int part, ClassSums& partSums) const {
    for (auto& cls : partSums)
        for (auto& row : cls)
            for (double& cell : row) cell = 0.0;
    const int width = band.shape.width;
    const int perRow = width - 1;
    if (perRow <= 0 || firstRow < 0) return;
    const int rowCount = static_cast<int>(sampleIndex) / perRow;
    // Neighbouring parts share a boundary, so no row is lost or counted twice: of 10 rows, part 3
    // takes rows 3 and 4. With fewer rows than parts some parts are empty.
    const int begin = rowCount * part / kParts, end = rowCount * (part + 1) / kParts;
    const RowRing& ring = ringOfSet(band.rings, setOfSlot(plane, slot));
    for (int row = begin; row < end; ++row) {
        // The rows are read again after the coding, so the ring must still hold all the coded rows
        // and those above them.
        const RingRows window = ring.window(firstRow + row);
        const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(perRow);
        for (int x = 1; x < width; ++x) {
            const std::size_t n = base + static_cast<std::size_t>(x - 1);
            const double s = classMap.scale[slot][n];
            if (s == 0.0) continue;
            const set_predictor_detail::Neighbourhood v = set_predictor_detail::gather(window, x);
            const int k = classMap.classes[slot][n];
            // This order decides which weight each element of refit's solution belongs to.
            const int taps[kTapCount] = {v.w, v.ww, v.www, v.wwww, v.nee, v.ne, v.n, v.nw, v.nww, v.nne, v.nn, v.nnn};
            double u[kNormalColumns];
            for (int t = 0; t < kTapCount; ++t) u[t] = taps[t];
            u[kTapCount] = classMap.target[slot][n];
            double(&cls)[kTapCount][kNormalColumns] = partSums[k];
            for (int a = 0; a < kTapCount; ++a) {
                // The stored scale enters each product once, so it is the full weight of the
                // squared error.
                const double su = s * u[a];
                for (int b = 0; b < kNormalColumns; ++b) cls[a][b] += su * u[b];
            }
        }
    }
}

void BlendRefit::sumUp(int threads) {
    const int slots = slotCount(plane);
    sums.assign(kClassSumCells * static_cast<std::size_t>(slots), 0.0);
    if (!withSums) return;
    const int tasks = slots * kParts;
    std::vector<double> parts(kClassSumCells * static_cast<std::size_t>(tasks));
    const auto partOf = [&](int task) { return reinterpret_cast<ClassSums*>(parts.data() + kClassSumCells * task); };
    std::atomic<int> next{0};
    const auto work = [&] {
        // Each task number is handed out once and has its own block of cells, so the workers need
        // no lock. Task 13 is slot 1, part 5.
        for (int task = next++; task < tasks; task = next++) sumPart(task / kParts, task % kParts, *partOf(task));
    };
    std::vector<std::thread> workers;
    // The calling thread counts as one of `threads`, hence the start at 1.
    for (int t = 1; t < std::min(threads, tasks); ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the calling thread does the rest
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    // The parts in order, so the totals round alike for any thread count.
    for (int task = 0; task < tasks; ++task) {
        const double* part = parts.data() + kClassSumCells * task;
        double* total = sums.data() + kClassSumCells * static_cast<std::size_t>(task / kParts);
        for (std::size_t c = 0; c < kClassSumCells; ++c) total[c] += part[c];
    }
}

bool BlendRefit::refit(int set, int k, int minimumSamples, std::int32_t (&weights)[kTapCount]) const {
    const int slot = slotOf(set);
    // The count includes samples recorded with scale 0, so a class may pass this test with few
    // samples in its sums. On either false return `weights` is left untouched.
    if (counts[slot][k] < minimumSamples || sums.empty()) return false;
    const ClassSums& all = *reinterpret_cast<const ClassSums*>(sums.data() + kClassSumCells * slot);
    NormalRow normal[kTapCount];
    for (int a = 0; a < kTapCount; ++a)
        for (int b = 0; b < kNormalColumns; ++b) normal[a][b] = all[k][a][b];
    double solution[kTapCount];
    if (solveLinearSystem(normal, solution, kTapCount) == 0) return false;
    for (int t = 0; t < kTapCount; ++t) weights[t] = quantiseCoefficient(solution[t]);
    return true;
}

}  // namespace plux
