// ImageComp's life cycle and band bookkeeping: start creates the models and
// rings, put and get move rows in and out, a full band is handed to the
// band coder of the direction (band_coder.cpp, enc_band_coder.cpp).
#include "image/image_comp.h"
#include "image/simd.h"

#include <algorithm>
#include <cstring>

namespace plux {

namespace {

// The low 8 bits of `pixels` samples of each plane, interleaved pixel by
// pixel; built twice like the row terms (256-bit vectors where there are).
PLUX_VECTOR_CLONES
void interleavePixels(unsigned char* __restrict values, const std::int16_t* __restrict row0,
                      const std::int16_t* __restrict row1, const std::int16_t* __restrict row2, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        values[3 * i] = static_cast<unsigned char>(row0[i]);
        values[3 * i + 1] = static_cast<unsigned char>(row1[i]);
        values[3 * i + 2] = static_cast<unsigned char>(row2[i]);
    }
}

// The other way: `pixels` interleaved pixels into the three planes' rows.
PLUX_VECTOR_CLONES
void deinterleavePixels(std::int16_t* __restrict row0, std::int16_t* __restrict row1, std::int16_t* __restrict row2,
                        const unsigned char* __restrict values, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        row0[i] = values[3 * i];
        row1[i] = values[3 * i + 1];
        row2[i] = values[3 * i + 2];
    }
}

}  // namespace

ImageComp::ImageComp(int width, int height, int bits, int analyse, int bandHeight)
    : width(width),
      height(height),
      bits(bits),
      analyse(analyse),
      bandHeight(bandHeight > 0 ? bandHeight : bits == 24 ? kColourBandHeight : kGreyBandHeight),
      threeComponents(bits == 24) {}

int ImageComp::start(ArithCoder* arith, int direction) {
    const int result = StreamCompress::start(arith, direction);
    if (result < 0) return result;
    statistics_.models.start(arith, direction);
    side_.start(arith, direction);
    rings_.allocate(width, height, RowFill::OnEntry);
    encoding_ = direction == kCompress;
    if (encoding_)
        encoderChunks_ = allocateEncoderChunks();
    else
        decoderTerms_ = allocateDecoderRowTerms();
    statistics_.predictor.allocate();

    column_ = row_ = component_ = bandRows_ = 0;
    progress_.restart(threeComponents ? height * 3 : height);
    selectCurrentRows();
    return 0;
}

void ImageComp::codeBand(BandRange band) {
    band_ = band;
    BandCoding coding{shape(), *coder, rings_, statistics_, side_, progress_};
    if (encoding_)
        encodeBand(coding, *encoderChunks_, band);
    else
        decodeBand(coding, *decoderTerms_, band);
}

int ImageComp::flush() {
    if (bandRows_ > 0) codeBand({row_ - bandRows_, bandRows_});
    return 0;
}

int ImageComp::finish() {
    flush();
    statistics_.predictor.release();
    rings_.release();
    decoderTerms_.reset();
    encoderChunks_.reset();
    for (auto& row : currentRow_) row = nullptr;
    side_.finish();
    statistics_.models.finish();
    return StreamCompress::finish();
}

void ImageComp::selectCurrentRows() {
    // The encoder's rows are written here, by put; the decoder's as it
    // decodes them (codePlane).
    if (encoding_) {
        if (threeComponents) {
            for (int p = 0; p < kPlaneCount; ++p) rings_.enterSampleRow(p, row_);
        } else {
            rings_.enterSampleRow(1, row_);
        }
    }
    for (int p = 0; p < kPlaneCount; ++p) currentRow_[p] = rings_.sampleRows[p].row(row_);
}

void ImageComp::endPutRow() {
    column_ = 0;
    ++row_;
    if (++bandRows_ == bandHeight) {
        codeBand({row_ - bandRows_, bandRows_});
        bandRows_ = 0;
    }
    selectCurrentRows();
}

void ImageComp::putComponents(const unsigned char* values, std::size_t count) {
    while (count > 0) {
        if (component_ != 0 || (threeComponents && count < 3)) {
            put(*values++);
            --count;
            continue;
        }
        const std::size_t perPixel = threeComponents ? 3 : 1;
        const int pixels = static_cast<int>(std::min<std::size_t>(count / perPixel, width - column_));
        if (threeComponents) {
            deinterleavePixels(currentRow_[0] + column_, currentRow_[1] + column_, currentRow_[2] + column_, values,
                               pixels);
        } else {
            for (int i = 0; i < pixels; ++i) currentRow_[1][column_ + i] = values[i];
        }
        values += pixels * perPixel;
        count -= pixels * perPixel;
        column_ += pixels;
        if (column_ == width) endPutRow();
    }
}

void ImageComp::getComponents(unsigned char* values, std::size_t count) {
    while (count > 0) {
        if (component_ != 0 || (threeComponents && count < 3)) {
            int value = 0;
            get(value);
            *values++ = static_cast<unsigned char>(value);  // the low 8 bits, deliberately
            --count;
            continue;
        }
        if (column_ == 0 && bandRows_ == 0) startGetBand();
        const std::size_t perPixel = threeComponents ? 3 : 1;
        const int pixels = static_cast<int>(std::min<std::size_t>(count / perPixel, width - column_));
        // The rows in locals: a byte store may alias any member, which would
        // make the compiler reload the row pointers and the column each time.
        const std::int16_t* const row1 = currentRow_[1] + column_;
        if (threeComponents) {
            const std::int16_t* const row0 = currentRow_[0] + column_;
            const std::int16_t* const row2 = currentRow_[2] + column_;
            interleavePixels(values, row0, row1, row2, pixels);
        } else {
            for (int i = 0; i < pixels; ++i) values[i] = static_cast<unsigned char>(row1[i]);
        }
        values += pixels * perPixel;
        count -= pixels * perPixel;
        column_ += pixels;
        if (column_ == width) endGetRow();
    }
}

void ImageComp::startGetBand() {
    bandRows_ = std::min(height - row_, bandHeight);
    codeBand({row_, bandRows_});
}

void ImageComp::endGetRow() {
    column_ = 0;
    ++row_;
    --bandRows_;
    selectCurrentRows();
}

}  // namespace plux
