// The ways a .plx file becomes its source again, and what they share: the
// restored image, made under a temporary name, checked, then renamed.
#pragma once

#include <memory>
#include <string>

#include "driver/file_digest.h"
#include "driver/image_stream.h"
#include "driver/paths.h"
#include "driver/progress_line.h"
#include "driver/roads.h"
#include "driver/source_layout.h"
#include "driver/stream_extensions.h"

namespace plux {

struct Version4Header;

// Thrown after a refusal has been printed, to end the run with -1.
struct RefusedRun {};

class RestoredImage {
public:
    RestoredImage(Host& host, RunFiles& files, RestoredName name, ProgressReporter* reporter)
        : host(host), files(files), name(std::move(name)), console(host), reporter(reporter ? reporter : &console) {}

    // Names the file by the source's family (when the name has no extension
    // yet) and creates it under a temporary name. Every byte written to it
    // goes into the digest.
    ImageWriter& create(SourceFamily family);
    const std::string& path() const { return name.path; }
    // Where the codec reports how far it is.
    ProgressReporter& progress() { return *reporter; }
    // The check of a PNG covers its decoded pixels in place of its image
    // data chunks, which are libpng's own: the pixels go to the check only,
    // the chunks to the file only.
    // The digest takes bytes as they leave the buffer, so it is flushed first.
    void addToCheck(const unsigned char* bytes, std::size_t count) {
        image->flush();
        digest.update(bytes, count);
    }
    void writeOutsideCheck(const unsigned char* bytes, std::size_t count) {
        image->flush();
        image->setDigest(nullptr);
        image->write(bytes, count);
        image->flush();
        image->setDigest(&digest);
    }

    // Reads the extensions after the image data, closes both files, checks
    // the restored file against the check (when the file has one) and gives
    // it its name. Returns 0, or -1 after printing a refusal.
    int finish(VolumeFile& file, const ExtensionRules& rules);

private:
    Host& host;
    RunFiles& files;
    RestoredName name;
    std::string temporaryPath;
    FileDigest digest;
    std::unique_ptr<ImageWriter> image;
    ConsoleProgress console;
    ProgressReporter* reporter;
};

// `threads`: mode z's strip threads (0: one per core).
int decompressVersion4(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                       int threads);
int decompressPng(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                  int threads);
int decompressStored(RestoredImage& restored, VolumeFile& file, const Version4Header& header);

}  // namespace plux
