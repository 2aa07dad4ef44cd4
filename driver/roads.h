// The two roads of a run and the files a failed run must take back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fileio/errors.h"
#include "fileio/host.h"
#include "fileio/volume_file.h"
#include "image/progress_reporter.h"

namespace plux {

struct RunArguments {
    std::string source;  // separators normalised
    std::optional<std::string> destination;
    int analyse = 0;  // compression only
    bool modeZ = false;  // compression: independent strips (command cz)
    int threads = 0;     // mode z's strip threads, both ways; 0: one per core
    int effort = 1;      // mode z's effort, 1 .. 9
    // False only where a test must see the coded road for images that
    // coding does not shrink; every run stores such a source.
    bool storeWhenSmaller = true;
    // Where the codec reports its progress; null: the console progress line.
    ProgressReporter* progress = nullptr;
};

// Owned by the run, outside the roads, so that a failure unwinding out of a
// road can still remove what it left.
struct RunFiles {
    std::unique_ptr<VolumeFile> compressed;
    std::string restoredTemporary;  // the restored image until its final rename

    void discard(Host& host);
};

// Each returns 0, or -1 after printing the driver's own refusal; a failure of
// another layer arrives as FatalError.
int compressImage(const RunArguments& run, Host& host, RunFiles& files);
int decompressImage(const RunArguments& run, Host& host, RunFiles& files);

// Ends the run through fatalError on a negative result.
inline void checkResult(int result) {
    if (result < 0) fatalError(result);
}

}  // namespace plux
