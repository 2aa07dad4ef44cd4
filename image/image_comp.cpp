// ImageComp's life cycle and band bookkeeping: start creates the models and
// rings, put and get move rows in and out, a full band is coded at once.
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

constexpr int kMagnitudeInitialLimit = 2000;
constexpr int kMagnitudeLimitStep = 200;
constexpr int kMagnitudeMaxLimit = 8000;
constexpr int kCoefficientShift = 6;
constexpr int kCoefficientEscape = 256;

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
    magnitudeModels.clear();
    magnitudeModels.reserve(kMagnitudeModelCount);
    for (int i = 0; i < kMagnitudeModelCount; ++i) {
        magnitudeModels.emplace_back(kMagnitudeSymbols, kMagnitudeInitialLimit, kMagnitudeLimitStep,
                                     kMagnitudeMaxLimit);
        magnitudeModels.back().start(arith, direction);
    }
    coefficientModel = std::make_unique<LaplaceModel>(kCoefficientShift, kCoefficientEscape);
    coefficientModel->start(arith, direction);

    rings.allocate(width, height);
    // Each direction's row loop works on chunks of its own kind.
    if (direction == kCompress) {
        allocateEncoderChunks();
    } else {
        setTerms = std::make_unique<SetRowTerms[]>(3);
        contextTerms = std::make_unique<ContextRowTerms>();
        twoValueTerms = std::make_unique<TwoValueRowTerms>();
    }
    signs.reset();
    predictor.allocate();
    twoValue.reset();

    column = row = component = bandRows = 0;
    linear.restart();
    progressRow = 0;
    selectCurrentRows();
    return 0;
}

int ImageComp::flush() {
    if (bandRows > 0) compressBand(row - bandRows, bandRows);
    return 0;
}

int ImageComp::finish() {
    flush();
    predictor.release();
    rings.release();
    setTerms.reset();
    contextTerms.reset();
    twoValueTerms.reset();
    encoderChunks.reset();
    for (auto& row : currentRow) row = nullptr;
    coefficientModel->finish();
    coefficientModel.reset();
    for (auto& model : magnitudeModels) model.finish();
    magnitudeModels.clear();
    return StreamCompress::finish();
}

void ImageComp::selectCurrentRows() {
    for (int p = 0; p < kPlaneCount; ++p) currentRow[p] = rings.sampleRows[p].row(row);
}

void ImageComp::endPutRow() {
    column = 0;
    ++row;
    if (++bandRows == bandHeight) {
        compressBand(row - bandRows, bandRows);
        bandRows = 0;
    }
    selectCurrentRows();
}

void ImageComp::putComponents(const unsigned char* values, std::size_t count) {
    while (count > 0) {
        if (component != 0 || (threeComponents && count < 3)) {
            put(*values++);
            --count;
            continue;
        }
        const std::size_t perPixel = threeComponents ? 3 : 1;
        const int pixels = static_cast<int>(std::min<std::size_t>(count / perPixel, width - column));
        if (threeComponents) {
            deinterleavePixels(currentRow[0] + column, currentRow[1] + column, currentRow[2] + column, values, pixels);
        } else {
            for (int i = 0; i < pixels; ++i) currentRow[1][column + i] = values[i];
        }
        values += pixels * perPixel;
        count -= pixels * perPixel;
        column += pixels;
        if (column == width) endPutRow();
    }
}

void ImageComp::getComponents(unsigned char* values, std::size_t count) {
    while (count > 0) {
        if (component != 0 || (threeComponents && count < 3)) {
            int value = 0;
            get(value);
            *values++ = static_cast<unsigned char>(value);  // the low 8 bits, deliberately
            --count;
            continue;
        }
        if (column == 0 && bandRows == 0) startGetBand();
        const std::size_t perPixel = threeComponents ? 3 : 1;
        const int pixels = static_cast<int>(std::min<std::size_t>(count / perPixel, width - column));
        // The rows in locals: a byte store may alias any member, which would
        // make the compiler reload the row pointers and the column each time.
        const std::int16_t* const row1 = currentRow[1] + column;
        if (threeComponents) {
            const std::int16_t* const row0 = currentRow[0] + column;
            const std::int16_t* const row2 = currentRow[2] + column;
            interleavePixels(values, row0, row1, row2, pixels);
        } else {
            for (int i = 0; i < pixels; ++i) values[i] = static_cast<unsigned char>(row1[i]);
        }
        values += pixels * perPixel;
        count -= pixels * perPixel;
        column += pixels;
        if (column == width) endGetRow();
    }
}

void ImageComp::startGetBand() {
    bandRows = std::min(height - row, bandHeight);
    decompressBand(row, bandRows);
}

void ImageComp::endGetRow() {
    column = 0;
    ++row;
    --bandRows;
    selectCurrentRows();
}

void ImageComp::reportProgress(const char* label) {
    if (progressReporter) progressReporter->showProgress(label, displayName, progressRow, progressTotal());
}

}  // namespace plux
