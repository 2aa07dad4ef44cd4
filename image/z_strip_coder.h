// Mode z's strip coder, one template for both directions: the strip's
// bands, each plane of a band (1, then 0, then 2) preceded by its side
// information, and every sample predicted by analysed mode's front end
// (set predictors, blend, bias correction, two-value test) and coded by the
// binary models of z_residual_model.h. The encoder's samples are in the rings
// before a band is coded; the decoder writes each sample as it decodes it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/codec_rings.h"
#include "image/linear_predictors.h"
#include "image/pixel_predictor.h"
#include "image/set_predictors.h"
#include "image/two_value_coder.h"
#include "image/z_refinement.h"
#include "image/z_residual_model.h"
#include "image/z_strip_codec.h"

namespace plux {

// Rows per band: the analysis fits each band's predictors anew.
constexpr int kZBandRowsColour = 1000;
constexpr int kZBandRowsGrey = 1000;

// The state of one strip, for either direction.
struct ZStripState {
    ZStripView view;
    bool threeComponents = false;
    int bandRows = 0;
    CodecRings rings;
    PredictorState predictor;
    LinearPredictors linear;
    ZResidualModel model;
    ZRefinement refinement;
    bool damaged = false;  // decoding: the stream held what no encoder writes

    explicit ZStripState(const ZStripView& v)
        : view(v), threeComponents(v.components == 3), bandRows(threeComponents ? kZBandRowsColour : kZBandRowsGrey) {
        rings.allocate(v.width, v.height);
        predictor.allocate();
        linear.restart();
        model.allocate();
        refinement.allocate(v.width);
    }
    ~ZStripState() { rings.release(); }

    SetTables setTables() const { return {true, linear.coefficients, linear.classEnabled}; }
};

namespace z_strip_detail {

inline int clampToSample(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Predictions of the first row and first column (x = 0, r >= 1): from the
// left or upper neighbour and the planes already coded, clamped to 0..255 so
// that every residual fits the coder's range.
template <int kPlane>
inline int firstRowPrediction(const PlaneRows& rows, int x) {
    const std::int16_t* s1 = rows.plane1.row0;
    if constexpr (kPlane == 1) {
        return s1[x - 1];
    } else if constexpr (kPlane == 0) {
        return clampToSample(s1[x] + rows.samples.row0[x - 1] - s1[x - 1]);
    } else {
        const std::int16_t* s0 = rows.plane0.row0;
        return clampToSample(rows.samples.row0[x - 1] + ((s1[x] - s1[x - 1]) + (s0[x] - s0[x - 1])) / 2);
    }
}

template <int kPlane>
inline int firstColumnPrediction(const PlaneRows& rows) {
    const int s1 = rows.plane1.row0[0], s1Up = rows.plane1.row1[0];
    if constexpr (kPlane == 1) {
        return s1Up;
    } else if constexpr (kPlane == 0) {
        return clampToSample(rows.samples.row1[0] + s1 - s1Up);
    } else {
        const int s0 = rows.plane0.row0[0], s0Up = rows.plane0.row1[0];
        return clampToSample(rows.samples.row1[0] + ((s1 - s1Up) + (s0 - s0Up)) / 2);
    }
}

// The two-value test's differences: plane 1's sample minus the one above,
// planes 0 and 2's sample minus plane 1 at the same place.
template <int kPlane>
inline TwoValueNeighbours twoValueNeighbours(const PlaneRows& rows, int x) {
    const RingRows& s = rows.samples;
    if constexpr (kPlane == 1) {
        return {s.row0[x - 1] - s.row1[x - 1], s.row0[x - 2] - s.row1[x - 2], s.row1[x + 1] - s.row2[x + 1],
                s.row1[x] - s.row2[x],         s.row1[x - 1] - s.row2[x - 1], s.row2[x] - s.row3[x]};
    } else {
        const RingRows& p = rows.plane1;
        return {s.row0[x - 1] - p.row0[x - 1], s.row0[x - 2] - p.row0[x - 2], s.row1[x + 1] - p.row1[x + 1],
                s.row1[x] - p.row1[x],         s.row1[x - 1] - p.row1[x - 1], s.row2[x] - p.row2[x]};
    }
}

template <int kPlane>
inline int twoValueBase(const PlaneRows& rows, int x) {
    return kPlane == 1 ? rows.samples.row1[x] : rows.plane1.row0[x];
}

inline std::int16_t storedSquare(int sample, int prediction) {
    const std::uint32_t d = static_cast<std::uint32_t>(sample) - static_cast<std::uint32_t>(prediction);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(d * d));
}

// The quarters of the bias mean that the integer correction dropped.
inline int droppedFraction(const BiasCell& cell) {
    if (cell.count <= 3) return 0;
    return cell.sum * 4 / cell.count - 4 * (cell.sum / cell.count);
}

}  // namespace z_strip_detail

// What row r of a plane reads of the planes coded before it: their
// residuals at the row, and the row below in the earlier planes' samples
// (nullptr at the band's last row, where it is not yet coded).
struct ZEarlierRows {
    const std::int16_t* earlier = nullptr;   // plane 0: plane 1's residuals; plane 2: plane 0's
    const std::int16_t* earlier2 = nullptr;  // plane 2: plane 1's residuals
    const std::int16_t* south0 = nullptr;    // plane 2: plane 0, row r + 1
    const std::int16_t* south1 = nullptr;    // planes 0 and 2: plane 1, row r + 1
};

namespace z_strip_detail {

// The refinement's inputs at (x, r): differences from the blend p.
template <int kPlane>
inline void refinementInputs(const ZStripState& s, const PlaneRows& rows, const ZEarlierRows& e, int x, int p,
                             int (&in)[kRefinementInputs]) {
    const std::int16_t* s0 = rows.samples.row0;
    const std::int16_t* s1 = rows.samples.row1;
    const std::int16_t* s2 = rows.samples.row2;
    const int n = s1[x], w = s0[x - 1], nw = s1[x - 1];
    int k = 0;
    in[k++] = n - p;
    in[k++] = w - p;
    in[k++] = s1[x + 1] - p;
    in[k++] = nw - p;
    in[k++] = s0[x - 2] - p;
    in[k++] = s2[x] - p;
    const std::int32_t* sub = s.predictor.subPrediction;
    if constexpr (kPlane == 1) {
        in[k++] = n + w - nw - p;
        in[k++] = s2[x + 1] - p;
    } else {
        const std::int16_t* q1 = rows.plane1.row0;
        const std::int16_t* q1Up = rows.plane1.row1;
        if constexpr (kPlane == 0) {
            in[k++] = sub[0] - p;
            in[k++] = sub[1] - p;
            in[k++] = e.earlier[x];
        } else {
            const std::int16_t* q0 = rows.plane0.row0;
            const std::int16_t* q0Up = rows.plane0.row1;
            in[k++] = sub[2] - p;
            in[k++] = sub[3] - p;
            in[k++] = sub[4] - p;
            in[k++] = e.earlier[x];
            in[k++] = e.earlier2[x];
            in[k++] = q0[x] - q0[x - 1];
            in[k++] = q0[x] - q0Up[x];
            in[k++] = q0[x + 1] - q0[x];
            in[k++] = e.south0 ? e.south0[x] - q0[x] : 0;
            in[k++] = e.south0 ? e.south0[x - 1] - q0[x - 1] : 0;
            in[k++] = e.south0 ? e.south0[x + 1] - q0[x + 1] : 0;
        }
        in[k++] = q1[x] - q1[x - 1];
        if constexpr (kPlane == 0) in[k++] = q1[x] - q1Up[x];
        in[k++] = q1[x + 1] - q1[x];
        if constexpr (kPlane == 0) {
            in[k++] = e.south1 ? e.south1[x] - q1[x] : 0;
            in[k++] = e.south1 ? e.south1[x - 1] - q1[x - 1] : 0;
            in[k++] = e.south1 ? e.south1[x + 1] - q1[x + 1] : 0;
        }
    }
    while (k < kRefinementInputs) in[k++] = 0;
}

}  // namespace z_strip_detail

// Codes row r of plane kPlane.
template <int kPlane, bool kEncoding, class Coder>
void codeZRow(ZStripState& s, Coder& coder, int r, const ZEarlierRows& e) {
    using namespace z_strip_detail;
    PlaneRows rows = s.rings.rowsFor(kPlane, r);
    const SetTables sets = s.setTables();
    const int width = s.view.width;
    ZSampleContext c{};
    c.plane = kPlane;
    for (int x = 0; x < width; ++x) {
        const std::int16_t* s0 = rows.samples.row0;
        const std::int16_t* s1 = rows.samples.row1;
        const std::int16_t* s2 = rows.samples.row2;
        const int w = s0[x - 1], ww = s0[x - 2], n = s1[x], nw = s1[x - 1], ne = s1[x + 1], nn = s2[x];
        const bool inside = r > 0 && x > 0;
        int prediction;
        if (inside) {
            const int blend = predictPlane<kPlane>(s.predictor, rows, sets, x, r);
            int inputs[kRefinementInputs];
            refinementInputs<kPlane>(s, rows, e, x, blend, inputs);
            const int refined = s.refinement.predict(kPlane, x, r, blend, inputs);
            prediction = correctPrediction<kPlane>(s.predictor, rows, x, refined);
            c.correction = refined - blend;
            c.correctionFraction = s.refinement.droppedEighths();
            c.edge = 0;
            c.modelClass = s.predictor.modelClass;
            c.activity = c.modelClass & 7;
            c.comparisons = s.predictor.biasContext >> 5;
            c.fraction = droppedFraction(s.predictor.bias[static_cast<std::size_t>(s.predictor.biasContext)]);
            if constexpr (kPlane == 0) {
                c.spread = s.predictor.subPrediction[0] - s.predictor.subPrediction[1];
            } else if constexpr (kPlane == 2) {
                const int a = s.predictor.subPrediction[2], b = s.predictor.subPrediction[3],
                          d = s.predictor.subPrediction[4];
                const int hi = a > b ? (a > d ? a : d) : (b > d ? b : d);
                const int lo = a < b ? (a < d ? a : d) : (b < d ? b : d);
                c.spread = hi - lo;
            } else {
                c.spread = n - w;
            }
        } else {
            prediction = r == 0 ? firstRowPrediction<kPlane>(rows, x) : firstColumnPrediction<kPlane>(rows);
            c.edge = r == 0 ? 1 : 2;
            c.modelClass = r == 0 ? 24 : 25;
            c.activity = 0;
            c.comparisons = pixel_detail::comparisonBits(w, ww, n, nw, ne, nn, prediction);
            c.fraction = 0;
            c.correction = 0;
            c.correctionFraction = 0;
            c.spread = n - w;
        }
        c.prediction = prediction;
        const std::int16_t* e0 = rows.errors[0];
        const std::int16_t* e1 = rows.errors[1];
        c.eW = e0[x - 1];
        c.eWW = e0[x - 2];
        c.eN = e1[x];
        c.eNW = e1[x - 1];
        c.eNE = e1[x + 1];
        c.eNN = rows.errors[2][x];
        c.earlier = e.earlier ? e.earlier[x] : 0;
        c.earlier2 = e.earlier2 ? e.earlier2[x] : 0;
        c.wOffset = w - prediction;
        c.nOffset = n - prediction;
        c.neOffset = ne - prediction;
        c.nwOffset = nw - prediction;
        c.wRepeats = w == ww;
        c.nRepeats = n == nn;
        c.energy = c.measureEnergy();

        int sample = kEncoding ? rows.sampleOut[x] : 0;
        bool coded = false;
        TwoValueChoice choice;
        if (findTwoValues(twoValueNeighbours<kPlane>(rows, x), choice)) {
            const int base = twoValueBase<kPlane>(rows, x);
            const int target = sample - base;
            const int symbol = !kEncoding ? 0 : target == choice.first ? 0 : (target == choice.second ? 1 : 2);
            const int decoded = s.model.codeTwoValue(coder, c, twoValueContext(choice, kPlane),
                                                     choice.second != choice.first, symbol);
            if (decoded != 2) {
                coded = true;
                if constexpr (!kEncoding) {
                    sample = base + (decoded == 0 ? choice.first : choice.second);
                    if (sample < 0 || sample > 255) {
                        s.damaged = true;
                        sample = clampToSample(sample);
                    }
                }
            }
        }
        if (!coded) sample = prediction + s.model.codeResidual(coder, c, sample - prediction);

        const int residual = sample - prediction;
        if constexpr (!kEncoding) {
            rows.sampleOut[x] = static_cast<std::int16_t>(sample);
            if constexpr (kPlane == 0) {
                rows.differenceOut[0][x] = static_cast<std::int16_t>(sample - rows.plane1.row0[x]);
            } else if constexpr (kPlane == 2) {
                rows.differenceOut[1][x] = static_cast<std::int16_t>(sample - rows.plane0.row0[x]);
                rows.differenceOut[2][x] = static_cast<std::int16_t>(sample - rows.plane1.row0[x]);
            }
        }
        rows.errorOut[x] = static_cast<std::int16_t>(residual);
        if (inside) {
            if constexpr (kPlane == 0) {
                for (int j = 0; j < 2; ++j) rows.squareOut[j][x] = storedSquare(sample, s.predictor.subPrediction[j]);
            } else if constexpr (kPlane == 2) {
                for (int j = 2; j < 5; ++j) rows.squareOut[j][x] = storedSquare(sample, s.predictor.subPrediction[j]);
            }
            s.predictor.countResidual(residual);
            s.refinement.update(sample);
        }
    }
}

// Codes the rows first .. first + count - 1 of one plane (a band's).
template <int kPlane, bool kEncoding, class Coder>
void codeZPlane(ZStripState& s, Coder& coder, int first, int count) {
    for (int r = first; r < first + count && !s.damaged; ++r) {
        ZEarlierRows e;
        const bool southKnown = r + 1 < first + count;
        if constexpr (kPlane == 0) {
            e.earlier = s.rings.errorRows[1].row(r);
            if (southKnown) e.south1 = s.rings.sampleRows[1].row(r + 1);
        }
        if constexpr (kPlane == 2) {
            e.earlier = s.rings.errorRows[0].row(r);
            e.earlier2 = s.rings.errorRows[1].row(r);
            if (southKnown) {
                e.south0 = s.rings.sampleRows[0].row(r + 1);
                e.south1 = s.rings.sampleRows[1].row(r + 1);
            }
        }
        codeZRow<kPlane, kEncoding>(s, coder, r, e);
    }
}

// A band whose side information the encoder has fitted (or the decoder is
// about to read): group A, plane 1, then for colour group B, plane 0,
// group C, plane 2. Both sides take the band's starting weights
// (linear.startBand) before: the encoder before its fits.
// `codeGroup(group)` codes a group's side information (z_side_information.h,
// which the two directions' files include, keeping include chains short).
template <bool kEncoding, class Coder, class GroupCoder>
void codeZBand(ZStripState& s, Coder& coder, int first, int count, const GroupCoder& codeGroup) {
    constexpr int kGroupA = 0, kGroupB = 1, kGroupC = 2;
    codeGroup(kGroupA);
    codeZPlane<1, kEncoding>(s, coder, first, count);
    if (!s.threeComponents) return;
    codeGroup(kGroupB);
    codeZPlane<0, kEncoding>(s, coder, first, count);
    codeGroup(kGroupC);
    codeZPlane<2, kEncoding>(s, coder, first, count);
}

// The check that closes a strip: a 32-bit hash of its pixel bytes in row
// order, coded as 32 even bits after the last sample.
inline std::uint32_t stripHash(const std::uint8_t* pixels, const ZStripView& view) {
    std::uint32_t h = 0x811C9DC5u;
    const std::size_t rowBytes = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.components);
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* row = pixels + y * view.rowStride;
        for (std::size_t i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 0x01000193u;
    }
    return h;
}

template <class Coder>
std::uint32_t codeHash(Coder& coder, std::uint32_t hash) {
    std::uint32_t value = 0;
    for (int i = 31; i >= 0; --i) value |= static_cast<std::uint32_t>(coder.codeEven((hash >> i) & 1u)) << i;
    return value;
}

}  // namespace plux
