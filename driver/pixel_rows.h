// A source's pixel data as rows of pixels, whatever its encoding: raw rows,
// rows padded to 16 bits, or run-length packets. PixelRows reads them for
// the codec; PixelRowWriter writes decoded rows back in the source's own
// encoding, padding and packets included.
#pragma once

#include <memory>
#include <vector>

#include "driver/run_length.h"
#include "driver/source_layout.h"

namespace plux {

class SourceReader;
class ImageWriter;

class PixelRows {
public:
    // `source` stands at the first byte of the pixel data.
    PixelRows(SourceReader& source, const SourceLayout& layout);
    ~PixelRows();
    // The next row's pixels (layout.rowBytes() bytes), valid until the next call.
    const unsigned char* next();

private:
    SourceReader& source;
    std::unique_ptr<RunLengthReader> runs;
    std::vector<unsigned char> row;
    std::vector<unsigned char> padding;
};

class PixelRowWriter {
public:
    PixelRowWriter(ImageWriter& image, const SourceLayout& layout);
    ~PixelRowWriter();
    // Returns false when the file's packets do not fit the decoded pixels.
    bool write(const unsigned char* pixels);
    bool finish();

private:
    ImageWriter& image;
    const SourceLayout& layout;
    std::unique_ptr<RunLengthWriter> runs;
    std::vector<unsigned char> zeroPadding;
    int rowsWritten = 0;
};

}  // namespace plux
