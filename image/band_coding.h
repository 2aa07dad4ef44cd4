// A band's coding and the state it works on. A band's planes go in the
// order 1, 0, 2, each preceded in analysed mode by the side information of
// its predictor group: band_coder.cpp decodes, enc_band_coder.cpp encodes.
// The codec (ImageComp) owns every part of the state from the image's start
// to its finish and hands them to each band by reference.
#pragma once

#include <memory>

#include "coding/arith.h"
#include "image/codec_rings.h"
#include "image/pixel_predictor.h"
#include "image/progress_counter.h"
#include "image/sample_models.h"

namespace plux {

class SideInformation;  // side_information.h

struct ImageShape {
    int width = 0;
    int height = 0;
    bool threeComponents = false;
    bool analyse = false;
};

// Rows firstRow .. firstRow+rowCount-1.
struct BandRange {
    int firstRow = 0;
    int rowCount = 0;
};

// What the plane coder learns as it codes: the predictor's state (sub-
// predictions, error levels, bias statistics, contexts) and the sample
// models. Side by side, so that a row loop reaches both through one
// pointer: it has few registers to spare.
struct PlaneStatistics {
    PredictorState predictor;
    SampleModels models;
};

struct BandCoding {
    ImageShape shape;
    ArithCoder& coder;
    CodecRings& rings;
    PlaneStatistics& statistics;
    SideInformation& side;      // analysed mode
    ProgressCounter& progress;
};

// What one plane's rows read and update: the band's state, with the tables
// of the linear predictors as the side information left them.
struct PlaneCoding {
    ArithCoder& coder;
    CodecRings& rings;
    PlaneStatistics& statistics;
    SetTables tables;
    int width;
};

PlaneCoding planeCoding(BandCoding& band);  // band_coder.cpp

// The chunk terms each direction's rows work on, known here by name only:
// the decoder's (plane_decoder.cpp) and the encoder's (plane_encoder.cpp).
struct DecoderRowTerms;
struct EncoderChunks;
struct RowTermsFree {
    void operator()(DecoderRowTerms* terms) const;
    void operator()(EncoderChunks* chunks) const;
};
std::unique_ptr<DecoderRowTerms, RowTermsFree> allocateDecoderRowTerms();
std::unique_ptr<EncoderChunks, RowTermsFree> allocateEncoderChunks();

void decodeBand(BandCoding& band, DecoderRowTerms& terms, BandRange range);
void encodeBand(BandCoding& band, EncoderChunks& chunks, BandRange range);

// Plane `plane` of the band's rows, for the band coders.
void decodePlane(PlaneCoding& coding, DecoderRowTerms& terms, ProgressCounter& progress, BandRange range,
                 int plane);
void encodePlane(PlaneCoding& coding, EncoderChunks& chunks, ProgressCounter& progress, BandRange range,
                 int plane);

}  // namespace plux
