// The band encoder: a band's planes in the order 1, 0, 2, each preceded in
// analysed mode by the side information of its predictor group, whose fits
// run on worker threads from the band's start (band_coder.cpp decodes).
#include <atomic>
#include <cstdint>

#include "image/band_coding.h"
#include "image/enc_band_fits.h"
#include "image/enc_group_trials.h"
#include "image/side_information.h"

namespace plux {

namespace {

constexpr const char* kAnalysingLabel = "Analysing  ";

std::atomic<bool> parallelAnalysis{true};

// The plane whose prediction a set serves.
int planeOfSet(int set) {
    constexpr int kPlanes[kSetCount] = {0, 1, 2, 0, 2, 2};
    return kPlanes[set];
}

// Sets 0..2 fit a plane's samples, 3..5 the differences 0..2.
const RowRing& ringOfSet(const CodecRings& rings, int set) {
    return set < 3 ? rings.sampleRows[set] : rings.differenceRows[set - 3];
}

// Starts the fits of every set the image uses, over the band's columns
// 1 .. width-1 (column 0 is predicted by the plane coder's own rule), once
// its differences are filled.
void startBandFits(BandCoding& band, BandRange range, BandFits& fits) {
    const AnalysisRange analysed{1, range.firstRow, band.shape.width - 1, range.rowCount};
    LinearPredictors& linear = band.side.linear();
    SetFitTarget targets[kSetCount];
    for (int set = 0; set < kSetCount; ++set)
        if (band.shape.threeComponents || set == 1)
            targets[set] = {&ringOfSet(band.rings, set), &linear.coefficients[set], &linear.classEnabled[set],
                            {&band.rings.sampleRows[planeOfSet(set)], &band.rings.sampleRows[1]}};
    fits.start(targets, analysed, parallelAnalysis.load(std::memory_order_relaxed));
}

// Waits for the fits of a group's sets, lets the highest effort level weigh
// them by trial codings of the plane, and sends their side information.
void sendGroup(BandCoding& band, EncoderChunks& chunks, BandRange range, BandFits& fits, int group) {
    const side_information_detail::GroupLayout& layout = side_information_detail::kGroups[group];
    for (int i = 0; i < layout.setCount; ++i) fits.complete(layout.sets[i]);
    const FitEffort& effort = fits.fitEffort();
    if (effort.blendRounds > 0 || effort.pruneChanges) refineGroupByTrials(band, chunks, range, group, fits);
    sendSideInformation(band.coder, band.side.coefficientModel(), band.side.linear(), group);
}

// All differences of the band before any coding: the plane coder only
// refreshes those of the first row and column.
void fillDifferences(CodecRings& rings, int width, BandRange range) {
    for (int r = range.firstRow; r < range.firstRow + range.rowCount; ++r) {
        const std::int16_t* s0 = rings.sampleRows[0].row(r);
        const std::int16_t* s1 = rings.sampleRows[1].row(r);
        const std::int16_t* s2 = rings.sampleRows[2].row(r);
        std::int16_t* d0 = rings.differenceRows[0].row(r);
        std::int16_t* d1 = rings.differenceRows[1].row(r);
        std::int16_t* d2 = rings.differenceRows[2].row(r);
        for (int x = 0; x < width; ++x) {
            d0[x] = static_cast<std::int16_t>(s0[x] - s1[x]);
            d1[x] = static_cast<std::int16_t>(s2[x] - s0[x]);
            d2[x] = static_cast<std::int16_t>(s2[x] - s1[x]);
        }
    }
}

}  // namespace

void setParallelAnalysis(bool enabled) { parallelAnalysis.store(enabled, std::memory_order_relaxed); }

void encodeBand(BandCoding& band, EncoderChunks& chunks, BandRange range) {
    const bool analyse = band.shape.analyse;
    if (band.shape.threeComponents) fillDifferences(band.rings, band.shape.width, range);
    PlaneCoding plane = planeCoding(band);
    BandFits fits;
    if (analyse) {
        band.side.startBand();
        band.progress.report(kAnalysingLabel);
        startBandFits(band, range, fits);
        sendGroup(band, chunks, range, fits, kGroupA);
    }
    encodePlane(plane, chunks, band.progress, range, 1);
    if (band.shape.threeComponents) {
        if (analyse) {
            band.progress.report(kAnalysingLabel);
            sendGroup(band, chunks, range, fits, kGroupB);
        }
        encodePlane(plane, chunks, band.progress, range, 0);
        if (analyse) {
            band.progress.report(kAnalysingLabel);
            sendGroup(band, chunks, range, fits, kGroupC);
        }
        encodePlane(plane, chunks, band.progress, range, 2);
    }
}

}  // namespace plux
