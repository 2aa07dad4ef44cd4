// ImageComp: the lossless image codec. The driver hands it every pixel
// component in raster order (put) or takes every component back (get); the
// codec gathers rows into bands and codes each band plane by plane (1, 0, 2)
// as soon as it is complete, or decodes a whole band the moment its first
// component is asked for.
//
// The fields are public: the band coder, the plane coder, the side information
// and the band analysis are all operations on this one state, and tests craft
// neighbourhoods in it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coding/arith.h"
#include "coding/compress.h"
#include "coding/laplace.h"
#include "coding/order0.h"
#include "image/codec_rings.h"
#include "image/context_row_terms.h"
#include "image/linear_predictors.h"
#include "image/pixel_predictor.h"
#include "image/progress_reporter.h"
#include "image/residual_coder.h"
#include "image/two_value_coder.h"
#include "image/set_predictors.h"
#include "image/set_row_terms.h"
#include "image/two_value_row_terms.h"

namespace plux {

class BandFits;  // the encoder's band analysis

// The encoder's chunk predictions and per-sample terms (plane_encoder.cpp),
// known to the codec object by name only: the decoder's files never see
// the encoder's headers.
struct EncoderChunks;
struct EncoderChunksFree {
    void operator()(EncoderChunks* chunks) const;
};

class ImageComp final : public StreamCompress {
public:
    static constexpr int kMagnitudeModelCount = 26;
    static constexpr int kFirstRowModelClass = 24;
    static constexpr int kFirstColumnModelClass = 25;
    static constexpr int kColourBandHeight = 1000;
    static constexpr int kGreyBandHeight = 180;

    // Stores the dimensions; allocates nothing (start does). A band height of
    // 0 is the image's own (kColourBandHeight for 24 bits, kGreyBandHeight for
    // 8); a container that codes several images in step gives them all one
    // band height, so their bands come in the same order on both roads.
    ImageComp(int width, int height, int bits, int analyse, int bandHeight = 0);

    void setDisplayName(const std::string& name) { displayName = name; }
    // Null: no progress is reported.
    void setProgressReporter(ProgressReporter* reporter) { progressReporter = reporter; }

    int start(ArithCoder* coder, int direction) override;
    // Codes the rows still pending, then releases every buffer and model.
    int finish() override;
    // Codes the rows gathered since the last band as one band.
    int flush() override;

    // Compressing: the next component, 0..255, in raster order.
    int put(int value) override {
        const int plane = threeComponents ? component : 1;
        currentRow[plane][column] = static_cast<std::int16_t>(value);
        if (!threeComponents || ++component == 3) {
            component = 0;
            if (++column == width) endPutRow();
        }
        return 0;
    }

    // Decompressing: the next component, in the order put received them.
    int get(int& value) {
        if (column == 0 && component == 0 && bandRows == 0) startGetBand();
        const int plane = threeComponents ? component : 1;
        value = currentRow[plane][column];
        if (!threeComponents || ++component == 3) {
            component = 0;
            if (++column == width) endGetRow();
        }
        return 0;
    }
    int get(int* value) override { return get(*value); }

    // The same for a run of components at once: whole pixels go row by row
    // in one loop, and only a run that starts or ends inside a pixel takes
    // single components.
    void putComponents(const unsigned char* values, std::size_t count);
    // Decompressing: the low 8 bits of the next `count` components.
    void getComponents(unsigned char* values, std::size_t count);

    int compressBand(int firstRow, int rowCount);
    int decompressBand(int firstRow, int rowCount);
    int compressPlane(int firstRow, int rowCount, int plane);
    int decompressPlane(int firstRow, int rowCount, int plane);

    // Analysed mode only. Group 0 (A) = set 1, 1 (B) = sets 0 and 3, 2 (C) =
    // sets 2, 4 and 5. The encoder starts the fits of the band
    // (bandFirstRow, bandRowCount) once its differences are filled, and
    // before each plane waits for its group's fits and sends the class flags
    // and coefficient changes; the decoder reads them. Both take changes
    // against linear.previousCoefficients, the snapshot of the band start.
    void startBandFits(BandFits& fits);
    void sendGroup(BandFits& fits, int group);
    void receiveGroup(int group);

    // --- Dimensions and mode.
    const int width;
    const int height;
    const int bits;
    const int analyse;
    const int bandHeight;
    const bool threeComponents;

    // --- Sample interface.
    int column = 0;
    int row = 0;
    int component = 0;
    int bandRows = 0;
    std::int16_t* currentRow[kPlaneCount] = {};  // row `row` of each sample plane

    // --- The band being coded (read by the side information).
    int bandFirstRow = 0;
    int bandRowCount = 0;

    // --- Coding state, alive from start to finish.
    CodecRings rings;
    PredictorState predictor;  // sub-predictions, error levels, bias statistics, contexts
    TwoValueStatistics twoValue;
    SignStatistics signs;
    // Side by side, so that the model of a sample is found from its class
    // without loading a pointer first.
    std::vector<MagnitudeModel> magnitudeModels;  // kMagnitudeModelCount of them
    std::unique_ptr<LaplaceModel> coefficientModel;
    // The row-above terms of the (at most three) sets a plane's prediction
    // uses, for the chunk of columns being coded.
    std::unique_ptr<SetRowTerms[]> setTerms;
    std::unique_ptr<ContextRowTerms> contextTerms;  // the context sums' row-above parts, same chunk
    std::unique_ptr<TwoValueRowTerms> twoValueTerms;  // the two-value test's row-above part, same chunk
    std::unique_ptr<EncoderChunks, EncoderChunksFree> encoderChunks;  // the encoder's, same chunk

    LinearPredictors linear;  // analysed mode

    // --- Progress.
    std::string displayName;
    int progressRow = 0;
    ProgressReporter* progressReporter = nullptr;

private:
    void endPutRow();
    void endGetRow();
    void startGetBand();
    void selectCurrentRows();
    void allocateEncoderChunks();  // with the encoder's rows, plane_encoder.cpp
    void reportProgress(const char* label);
    int progressTotal() const { return threeComponents ? height * 3 : height; }
    SetTables setTables() const { return {analyse != 0, linear.coefficients, linear.classEnabled}; }

    template <bool kEncoding, int kPlane>
    void codePlane(int firstRow, int rowCount);
    template <bool kEncoding, int kPlane>
    void codeFirstRow();
    template <bool kEncoding, int kPlane>
    void codeRow(int r);
    template <int kPlane>
    void encodeRow(int r);
    template <bool kEncoding, int kPlane>
    void codeEdgeSample(const PlaneRows& rows, int x, int prediction, int neighbourResidual);
};

}  // namespace plux
