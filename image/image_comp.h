// ImageComp: the lossless image codec. The driver hands it every pixel
// component in raster order (put) or takes every component back (get); the
// codec gathers rows into bands and codes each band plane by plane (1, 0, 2)
// as soon as it is complete, or decodes a whole band the moment its first
// component is asked for.
//
// It owns the coding state from start to finish, in parts that the band
// and plane coders take as parameters (band_coding.h): the rings, the
// predictor's state, the sample models, the side information, the progress
// and each direction's chunk terms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "coding/arith.h"
#include "coding/compress.h"
#include "image/band_coding.h"
#include "image/codec_rings.h"
#include "image/pixel_predictor.h"
#include "image/progress_counter.h"
#include "image/progress_reporter.h"
#include "image/sample_models.h"
#include "image/side_information.h"

namespace plux {

class ImageComp final : public StreamCompress {
public:
    static constexpr int kColourBandHeight = 1000;
    static constexpr int kGreyBandHeight = 180;

    // Stores the dimensions; allocates nothing (start does). A band height of
    // 0 is the image's own (kColourBandHeight for 24 bits, kGreyBandHeight for
    // 8); a container that codes several images in step gives them all one
    // band height, so their bands come in the same order on both roads.
    ImageComp(int width, int height, int bits, int analyse, int bandHeight = 0);

    void setDisplayName(const std::string& name) { progress_.setName(name); }
    // Null: no progress is reported.
    void setProgressReporter(ProgressReporter* reporter) { progress_.setReporter(reporter); }

    int start(ArithCoder* coder, int direction) override;
    // Codes the rows still pending, then releases every buffer and model.
    int finish() override;
    // Codes the rows gathered since the last band as one band.
    int flush() override;

    // Compressing: the next component, 0..255, in raster order.
    int put(int value) override {
        const int plane = threeComponents ? component_ : 1;
        currentRow_[plane][column_] = static_cast<std::int16_t>(value);
        if (!threeComponents || ++component_ == 3) {
            component_ = 0;
            if (++column_ == width) endPutRow();
        }
        return 0;
    }

    // Decompressing: the next component, in the order put received them.
    int get(int& value) {
        if (column_ == 0 && component_ == 0 && bandRows_ == 0) startGetBand();
        const int plane = threeComponents ? component_ : 1;
        value = currentRow_[plane][column_];
        if (!threeComponents || ++component_ == 3) {
            component_ = 0;
            if (++column_ == width) endGetRow();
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

    // --- Dimensions and mode.
    const int width;
    const int height;
    const int bits;
    const int analyse;
    const int bandHeight;
    const bool threeComponents;

    // --- The state, for tests that look into it or craft it.
    // The band coded last, and the rows gathered for (or left of) the next.
    BandRange lastBand() const { return band_; }
    int pendingBandRows() const { return bandRows_; }
    const ProgressCounter& progress() const { return progress_; }
    CodecRings& rings() { return rings_; }
    const CodecRings& rings() const { return rings_; }
    const SampleModels& models() const { return statistics_.models; }
    SideInformation& sideInformation() { return side_; }
    const SideInformation& sideInformation() const { return side_; }

private:
    void endPutRow();
    void endGetRow();
    void startGetBand();
    void selectCurrentRows();
    void codeBand(BandRange band);
    ImageShape shape() const { return {width, height, threeComponents, analyse != 0}; }

    // --- Sample interface.
    int column_ = 0;
    int row_ = 0;
    int component_ = 0;
    int bandRows_ = 0;
    std::int16_t* currentRow_[kPlaneCount] = {};  // row `row_` of each sample plane

    // --- Coding state, alive from start to finish.
    bool encoding_ = false;
    BandRange band_;
    CodecRings rings_;
    PlaneStatistics statistics_;
    SideInformation side_;
    ProgressCounter progress_;
    // Each direction's rows work on chunk terms of their own kind.
    std::unique_ptr<DecoderRowTerms, RowTermsFree> decoderTerms_;
    std::unique_ptr<EncoderChunks, RowTermsFree> encoderChunks_;
};

}  // namespace plux
