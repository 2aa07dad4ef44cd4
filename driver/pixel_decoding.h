// The decoding of a version-4 file's coded pixels, as every road back that
// has them does it: the restored file begun with the source's prefix; then
// either the coder and the image codecs started and rows taken one at a
// time, or (mode z) every strip read and decoded on the strip pool and rows
// taken from the decoded images; then the file's cut checked and the
// progress line closed.
#pragma once

#include <memory>

#include "coding/arith.h"
#include "driver/decompress_roads.h"
#include "driver/pixel_codecs.h"
#include "driver/z_images.h"
#include "driver/version4_header.h"

namespace plux {

class PixelDecoding {
public:
    // `threads`: mode z's strip threads (0: one per core).
    PixelDecoding(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                  int threads);

    ImageWriter& image() { return *restoredImage; }
    // Decodes the rows and hands them to `row` in order (layout.rowBytes()
    // bytes each, valid during the call) until it returns false or the image
    // ends. A damaged stream ends the run through fatalError.
    void decodeRows(const ZRowSink& row);
    // After the rows: ends the run through fatalError on a failure.
    void finish();
    // How the extensions after the pixels are read: a coded stream ends in
    // the coder's closing words, mode z's strips in nothing.
    ExtensionRules extensionRules(std::uint64_t tailLength) const {
        return ExtensionRules{!modeZ, true, tailLength};
    }

private:
    void decodeStrips(const ZRowSink& row);

    RestoredImage& restored;
    Host& host;
    VolumeFile& file;
    ImageWriter* restoredImage;
    const SourceLayout& layout;
    bool modeZ;
    int threads;
    ArithCoder coder;
    std::unique_ptr<PixelCodecs> codecs;
};

}  // namespace plux
