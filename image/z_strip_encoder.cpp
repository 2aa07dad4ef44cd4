// Mode z's strip encoder: per band, the samples and their differences go
// into the rings, every predictor set is fitted over the band, and the band
// is coded (z_strip_coder.h); the strip's hash closes the stream.
#include <memory>

#include "coding/binary_coder.h"
#include "image/enc_band_analysis.h"
#include "image/enc_fit_effort.h"
#include "image/z_side_information.h"
#include "image/simd.h"
#include "image/z_strip_coder.h"

namespace plux {

namespace {

// Band rows first .. first + count - 1 of the strip into the sample rings,
// with the three differences of colour strips.
void loadBand(ZStripState& s, const std::uint8_t* pixels, int first, int count) {
    const ZStripView& v = s.view;
    for (int r = first; r < first + count; ++r) {
        const std::uint8_t* src = pixels + r * v.rowStride;
        if (!s.threeComponents) {
            std::int16_t* out = s.rings.sampleRows[1].row(r);
            for (int x = 0; x < v.width; ++x) out[x] = src[x];
            continue;
        }
        std::int16_t* p0 = s.rings.sampleRows[0].row(r);
        std::int16_t* p1 = s.rings.sampleRows[1].row(r);
        std::int16_t* p2 = s.rings.sampleRows[2].row(r);
        std::int16_t* d0 = s.rings.differenceRows[0].row(r);
        std::int16_t* d1 = s.rings.differenceRows[1].row(r);
        std::int16_t* d2 = s.rings.differenceRows[2].row(r);
        for (int x = 0; x < v.width; ++x) {
            const int a = src[3 * x], b = src[3 * x + 1], c = src[3 * x + 2];
            p0[x] = static_cast<std::int16_t>(a);
            p1[x] = static_cast<std::int16_t>(b);
            p2[x] = static_cast<std::int16_t>(c);
            d0[x] = static_cast<std::int16_t>(a - b);
            d1[x] = static_cast<std::int16_t>(c - a);
            d2[x] = static_cast<std::int16_t>(c - b);
        }
    }
}

// Fits every set the strip uses over the band: the rings hold the band's
// final samples, which no coding step changes.
void fitBand(ZStripState& s, int first, int count, int effort) {
    const AnalysisRange range{1, first, s.view.width - 1, count};
    const FitEffort fit = fitEffortOfLevel(effort);
    const auto fitSet = [&](const RowRing& ring, int set) {
        analyseSet(ring, range, s.linear.coefficients[set], s.linear.classEnabled[set], fit);
    };
    fitSet(s.rings.sampleRows[1], 1);
    if (!s.threeComponents) return;
    fitSet(s.rings.sampleRows[0], 0);
    fitSet(s.rings.differenceRows[0], 3);
    fitSet(s.rings.sampleRows[2], 2);
    fitSet(s.rings.differenceRows[1], 4);
    fitSet(s.rings.differenceRows[2], 5);
}

// One band, built twice (simd.h): the strip coder inlines into it whole.
PLUX_VECTOR_CLONES [[gnu::flatten]]
void encodeBand(ZStripState& s, BinaryEncoder& coder, ZSideInformationModel& side, int first, int count) {
    const auto codeGroup = [&](int group) { side.codeGroup(coder, s.linear, group, true); };
    codeZBand<true>(s, coder, first, count, codeGroup);
}

}  // namespace

void encodeZStrip(const std::uint8_t* pixels, const ZStripView& view, int, int effort,
                  std::vector<std::uint8_t>& out) {
    auto state = std::make_unique<ZStripState>(view);
    ZStripState& s = *state;
    BinaryEncoder coder(out);
    auto side = std::make_unique<ZSideInformationModel>();
    for (int first = 0; first < view.height; first += s.bandRows) {
        const int count = view.height - first < s.bandRows ? view.height - first : s.bandRows;
        loadBand(s, pixels, first, count);
        // The band's start: its changes are taken against these weights.
        s.linear.startBand();
        fitBand(s, first, count, effort);
        encodeBand(s, coder, *side, first, count);
    }
    codeHash(coder, stripHash(pixels, view));
    coder.finish();
}

}  // namespace plux
