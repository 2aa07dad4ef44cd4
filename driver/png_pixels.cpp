/*
 * Converts between a PNG's compressed image data and rows of pixel bytes, leaving inflating,
 * filtering and interlacing to libpng. Decoding first refuses impossible or oversized images, then
 * lets libpng pull from a list of spans in the file's bytes and write straight into the caller's
 * vector. Encoding finds IHDR and PLTE in the prefix, has libpng write a whole PNG into memory and
 * takes the image data out of that. Each way has one function that catches libpng's error jump and
 * returns false.
 */
#include "driver/png_pixels.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace plux {

namespace {

// Deflate codes at most about 1032 bytes in one byte: an image whose rows
// need more than this many times its image data cannot be in it, and is
// refused before its rows are given memory.
constexpr std::uint64_t kLargestDeflateRatio = 1100;

const unsigned char kEndChunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// The pieces libpng reads, one after another: the signature, IHDR, PLTE,
// the IDAT chunks and IEND. No other chunk reaches it, so none can stop the
// decoding, and none is decoded only to be dropped.
struct ReadPieces {
    struct Piece {
        const unsigned char* bytes;
        std::size_t length;
    };
    std::vector<Piece> pieces;
    // The next byte to hand out is `offset` bytes into `pieces[piece]`. The spans are borrowed, so
    // the file's bytes must outlive the reading.
    std::size_t piece = 0;
    std::size_t offset = 0;
};

// libpng's requests ignore piece borders, so one may be filled from several pieces: with 5 bytes
// left in a piece and 8 wanted, the first turn copies 5 and the next takes 3 from the following
// piece.
void readPieces(png_structp png, png_bytep out, png_size_t count) {
    ReadPieces& read = *static_cast<ReadPieces*>(png_get_io_ptr(png));
    while (count > 0) {
        // png_error does not return: quietError jumps back to the setjmp in readRows, which then
        // returns false.
        if (read.piece == read.pieces.size()) png_error(png, "read past the end");
        const ReadPieces::Piece& piece = read.pieces[read.piece];
        const std::size_t run = std::min(count, piece.length - read.offset);
        std::memcpy(out, piece.bytes + read.offset, run);
        out += run;
        count -= run;
        read.offset += run;
        if (read.offset == piece.length) {
            ++read.piece;
            read.offset = 0;
        }
    }
}

void writeToVector(png_structp png, png_bytep bytes, png_size_t count) {
    auto& out = *static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out.insert(out.end(), bytes, bytes + count);
}

// Given to libpng because a null flush function would select its default one, which takes the I/O
// pointer for a FILE.
void flushNothing(png_structp) {}

// libpng reports through longjmp: the messages go nowhere, the caller
// prints its own.
void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Runs libpng's reading with every object it needs made beforehand, so the
// longjmp of an error skips nothing with a destructor.
bool readRows(ReadPieces& pieces, png_bytep* rows, std::uint32_t height,
              const std::function<void(std::uint32_t)>& rowsDone) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // An error in the calls below lands here a second time, with 1. `png` and `info` are not
    // changed between here and the jump, so both still hold what must be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &pieces, readPieces);
    // The CRCs have been checked already, over the file's own chunks; they
    // also cover the compressed data, so its Adler-32 need not be summed again.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    // pngRowBytes counts whole bytes for each sample; without unpacking, libpng would fill only
    // the start of a row, with packed bits. This must be set before png_read_update_info.
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (passes == 1 && rowsDone) {
        for (std::uint32_t y = 0; y < height; ++y) {
            png_read_row(png, rows[y], nullptr);
            rowsDone(y + 1);
        }
    } else {
        png_read_image(png, rows);
        if (rowsDone) rowsDone(height);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool writeRows(const unsigned char* headerData, const unsigned char* paletteData, std::uint32_t paletteLength,
               png_bytep* rows, std::vector<unsigned char>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A plain array, as the jump must not skip a destructor. 256 entries suffice, since
    // pngHeaderChunks takes no PLTE over 768 bytes and 768 / 3 = 256.
    png_color palette[256];
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, writeToVector, flushNothing);
    const int bitDepth = headerData[8];
    png_set_IHDR(png, info, bigEndian32(headerData), bigEndian32(headerData + 4), bitDepth, headerData[9],
                 headerData[12], PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (paletteData) {
        const int entries = static_cast<int>(paletteLength / 3);
        for (int i = 0; i < entries; ++i)
            palette[i] = png_color{paletteData[3 * i], paletteData[3 * i + 1], paletteData[3 * i + 2]};
        png_set_PLTE(png, info, palette, entries);
    }
    png_write_info(png, info);
    // The rows hold one byte a sample, which libpng packs back to the file's own depth, eight to a
    // byte at 1 bit.
    if (bitDepth < 8) png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<png_bytep> rowPointers(unsigned char* pixels, std::uint32_t height, std::uint64_t rowBytes) {
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
    return rows;
}

// Bits of a pixel as the file packs them, unlike pngRowBytes: colour type 6 at 16 bits gives 4 x
// 16 = 64, a palette image at 4 bits 1 x 4 = 4.
int pngPixelBits(const PngHeader& header) {
    const int samples = header.colourType == 2 ? 3 : header.colourType == 4 ? 2 : header.colourType == 6 ? 4 : 1;
    return samples * header.bitDepth;
}

}  // namespace

std::uint64_t pngRowBytes(const PngHeader& header) {
    PixelFields fields = PixelFields::Byte;
    pngPixelFields(header, fields);
    return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(bytesPerPixel(fields));
}

std::string checkPngImageSize(const PngChunks& chunks, const std::string& sourceName) {
    const PngHeader& header = chunks.header;
    // The filtered rows libpng inflates: a filter byte and the packed samples.
    const std::uint64_t packedRow = (static_cast<std::uint64_t>(header.width) * pngPixelBits(header) + 7) / 8;
    // A 1-bit image 10 pixels wide packs a row in (10 + 7) / 8 = 2 bytes, so 100 rows inflate to 3
    // x 100 = 300.
    const std::uint64_t inflated = (1 + packedRow) * header.height;
    if (inflated > kLargestDeflateRatio * (chunks.imageDataBytes + 1))
        return "ERROR: Input file " + sourceName + " has PNG image data that is damaged or short.\n";
    // Unpacking can enlarge the image up to eight times, so the check above is not enough: 100000
    // x 50000 pixels of 1 bit inflate to 625050000 bytes but decode to 5000000000, over the
    // 4294967296 allowed.
    if (pngRowBytes(header) * header.height > kLargestDecodedPng) return "Unsupported PNG image size!\n";
    return std::string();
}

std::string decodePngPixels(const unsigned char* file, const PngChunks& chunks, const std::string& sourceName,
                            std::vector<unsigned char>& pixels, const std::function<void(std::uint32_t)>& rowsDone) {
    const std::string damaged = "ERROR: Input file " + sourceName + " has PNG image data that is damaged or short.\n";
    const PngHeader& header = chunks.header;
    if (std::string refusal = checkPngImageSize(chunks, sourceName); !refusal.empty()) return refusal;
    const std::uint64_t rowBytes = pngRowBytes(header);
    pixels.assign(static_cast<std::size_t>(rowBytes * header.height), 0);
    // These point into `pixels`, which must not be resized until libpng is done.
    std::vector<png_bytep> rows = rowPointers(pixels.data(), header.height, rowBytes);
    ReadPieces pieces;
    pieces.pieces.push_back({kPngSignature, sizeof kPngSignature});
    pieces.pieces.push_back({file + chunks.headerChunk, chunkSize(chunkLength(file, chunks.headerChunk))});
    // Offset 0 belongs to the signature, so it can stand for no palette.
    if (chunks.paletteChunk != 0)
        pieces.pieces.push_back({file + chunks.paletteChunk, chunkSize(chunkLength(file, chunks.paletteChunk))});
    pieces.pieces.push_back({file + chunks.imageDataStart, chunks.imageDataEnd - chunks.imageDataStart});
    pieces.pieces.push_back({kEndChunk, sizeof kEndChunk});
    if (!readRows(pieces, rows.data(), header.height, rowsDone)) return damaged;
    return std::string();
}

bool pngHeaderChunks(const std::vector<unsigned char>& prefix, PngHeader& header, std::size_t& headerChunk,
                     std::size_t& paletteChunk) {
    headerChunk = 0;
    paletteChunk = 0;
    if (prefix.size() < sizeof kPngSignature || std::memcmp(prefix.data(), kPngSignature, 8) != 0) return false;
    // 12 bytes are a chunk's length, type and CRC without data. `at` never passes the end, because
    // a chunk that does not fit returns false first, so the subtraction cannot wrap. A 33-byte
    // prefix with IHDR at 8 leaves 33 - 8 - 12 = 13 bytes for its data, just enough.
    for (std::size_t at = sizeof kPngSignature; prefix.size() - at >= 12;) {
        const std::uint32_t length = bigEndian32(prefix.data() + at);
        if (prefix.size() - at - 12 < length) return false;
        const unsigned char* type = prefix.data() + at + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13 && headerChunk == 0) headerChunk = at;
        if (std::memcmp(type, "PLTE", 4) == 0 && length % 3 == 0 && length <= 768 && paletteChunk == 0)
            paletteChunk = at;
        at += static_cast<std::size_t>(chunkSize(length));
    }
    // IHDR must be the first chunk, directly behind the 8-byte signature; this also catches one
    // that was not found.
    if (headerChunk != sizeof kPngSignature) return false;
    header = pngHeaderOf(prefix.data() + headerChunk + 8);
    PixelFields fields;
    if (!pngPixelFields(header, fields) || header.interlace > 1) return false;
    return header.colourType != 3 || paletteChunk != 0;
}

bool encodePngImageData(const std::vector<unsigned char>& prefix, const std::vector<unsigned char>& pixels,
                        std::vector<unsigned char>& imageData) {
    PngHeader header;
    std::size_t headerChunk = 0, paletteChunk = 0;
    if (!pngHeaderChunks(prefix, header, headerChunk, paletteChunk)) return false;
    const std::uint64_t rowBytes = pngRowBytes(header);
    // The row pointers are computed from the header alone, so a shorter buffer would be read past
    // its end.
    if (pixels.size() != rowBytes * header.height) return false;
    // libpng's writer takes non-const rows, but copies each before packing it.
    std::vector<png_bytep> rows =
        rowPointers(const_cast<unsigned char*>(pixels.data()), header.height, rowBytes);
    const unsigned char* palette = paletteChunk ? prefix.data() + paletteChunk + 8 : nullptr;
    const std::uint32_t paletteLength = paletteChunk ? bigEndian32(prefix.data() + paletteChunk) : 0;
    std::vector<unsigned char> png;
    if (!writeRows(prefix.data() + headerChunk + 8, palette, paletteLength, rows.data(), png)) return false;
    return imageDataOf(png, imageData);
}

}  // namespace plux
