/*
 * Walks pixel data row by row, in order, in either direction. Each class decides once, in its
 * constructor, whether the rows go through a run-length coder, and afterwards a null `runs` means
 * raw bytes.
 */
#include "driver/pixel_rows.h"

#include "driver/image_stream.h"

namespace plux {

PixelRows::PixelRows(SourceReader& source, const SourceLayout& layout)
    : source(source),
      row(static_cast<std::size_t>(layout.rowBytes())),
      padding(static_cast<std::size_t>(layout.rowPadding)) {
    if (layout.encoding != PixelEncoding::Raw) runs = makeRunLengthReader(source, layout);
}

PixelRows::~PixelRows() = default;

const unsigned char* PixelRows::next() {
    if (runs) {
        runs->read(row.data(), row.size());
        // Row padding lies inside the packets too, so it has to be decoded for the next row to
        // start at the right byte.
        if (!padding.empty()) runs->read(padding.data(), padding.size());
        return row.data();
    }
    source.readExactly(row.data(), row.size());
    source.skip(padding.size());
    return row.data();
}

PixelRowWriter::PixelRowWriter(ImageWriter& image, const SourceLayout& layout)
    : image(image), layout(layout), zeroPadding(static_cast<std::size_t>(layout.rowPadding)) {
    if (layout.encoding != PixelEncoding::Raw) runs = makeRunLengthWriter(image, layout);
}

PixelRowWriter::~PixelRowWriter() = default;

bool PixelRowWriter::write(const unsigned char* pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(layout.rowBytes());
    const unsigned char* padding = zeroPadding.data();
    // Kept padding holds the rows' padding back to back: with 2 bytes a row, row 3 starts at
    // offset 6. When none was kept, zeros are written.
    if (!layout.paddingBytes.empty())
        padding = layout.paddingBytes.data() + static_cast<std::size_t>(rowsWritten) * zeroPadding.size();
    ++rowsWritten;
    if (runs) return runs->write(pixels, rowBytes) && runs->write(padding, zeroPadding.size());
    image.write(pixels, rowBytes);
    image.write(padding, zeroPadding.size());
    return true;
}

bool PixelRowWriter::finish() { return runs ? runs->finish() : true; }

}  // namespace plux
