// A look at every sample the encoder codes past the first row and column,
// for the trial codings of high effort levels (enc_plane_trial.h): they fit
// the sets against the prediction the plane coder really codes, blend and
// bias correction included, and weigh each sample by its coded length. The
// plane encoder calls it only when one is installed, so plain coding never
// pays for it.
#pragma once

#include <cstdint>

namespace plux {

struct ChunkSamples;
struct EncoderChunks;
struct PlaneRows;

class EncoderSampleObserver {
public:
    virtual ~EncoderSampleObserver() = default;
    // The plane's first sample is next; the coder stands at `position`
    // (coderPosition, enc_plane_trial.h), its side information sent.
    virtual void planeStarts(std::int64_t position) = 0;
    // Sample x of row r has just been coded with `prediction` (0..255) as
    // its final prediction; entry i of `chunk` holds its sub-predictions,
    // their error levels and the plane prediction before the bias
    // correction. The coder has coded it, so its position tells the length.
    virtual void sampleCoded(const PlaneRows& rows, const ChunkSamples& chunk, int i, int r, int x,
                             int prediction) = 0;
};

// Installs `observer` (null: none) for the rows coded with `chunks`.
void setSampleObserver(EncoderChunks& chunks, EncoderSampleObserver* observer);

}  // namespace plux
