// The library's C interface: each call runs the program's own roads on an
// in-memory host, so a buffer is coded exactly as the command line codes a
// file, and catches every failure at the boundary.
#include "plux/plux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api/memory_host.h"
#include "driver/roads.h"
#include "fileio/errors.h"
#include "image/enc_band_fits.h"
#include "image/progress_reporter.h"

namespace plux {
namespace {

// Keys in the host's file map. Compression goes from kSource to kCompressed, decompression from
// kCompressed to kRestored. Each call builds its own MemoryHost, so fixed names do not clash.
const char* const kSource = "source";
const char* const kCompressed = "image.plx";
const char* const kRestored = "restored.img";  // a full stop: no extension is added

constexpr int kAssertFailed = -769;
constexpr int kTargaHeaderLength = 18;

// Adapts the C callback to the reporter interface: the two counts go through with the caller's
// user pointer, the two texts are dropped.
class CallbackProgress final : public ProgressReporter {
public:
    CallbackProgress(plux_progress_fn function, void* user) : function(function), user(user) {}
    void showProgress(const char*, const std::string&, int done, int total) override {
        function(user, done, total);
    }

private:
    plux_progress_fn function;
    void* user;
};

// The message without the blank lines around it.
void say(plux_error* error, const std::string& text) {
    if (!error) return;
    const std::size_t first = text.find_first_not_of('\n');
    const std::size_t last = text.find_last_not_of('\n');
    // Text made of newlines alone finds no first character and becomes an empty message; "\nBad
    // file\n" becomes "Bad file".
    const std::string line = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // snprintf cuts the text to the array and ends it with a zero. The "%s" keeps percent signs in
    // the text from being read as formats.
    std::snprintf(error->message, sizeof error->message, "%s", line.c_str());
}

// The last line the run printed: its refusal or error.
std::string lastMessage(const std::string& printed) {
    // With "Reading\nBad depth\n\n", end is the final h and the newline before it is at 7, so the
    // result is the text from 8, "Bad depth".
    const std::size_t end = printed.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const std::size_t newline = printed.rfind('\n', end);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    return printed.substr(start, end + 1 - start);
}

// Copies into malloc memory because plux_buffer_free releases it with free. An empty result still
// asks for one byte: malloc(0) may return null, which would pass for a lack of memory.
plux_status handOver(MemoryHost::Bytes&& bytes, plux_buffer* out) {
    out->size = bytes.size();
    out->data = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!out->data) return PLUX_ERROR_MEMORY;
    if (!bytes.empty()) std::memcpy(out->data, bytes.data(), bytes.size());
    return PLUX_OK;
}

// Runs one road on the host; the status says what kind of failure ended it.
template <typename Road>
plux_status runRoad(MemoryHost& host, bool decoding, plux_error* error, Road road) {
    RunFiles files;
    int status = 0;
    try {
        // A road refuses by returning a non-zero status, with its reason in host.printed; other
        // failures arrive as exceptions and are sorted by the catches below.
        status = road(files);
        if (status == 0) return PLUX_OK;
        say(error, lastMessage(host.printed));
        files.discard(host);
        // A refused compression counts as an unsupported source. A refused decompression is told
        // apart by the printed words, so the two phrases searched for here must stay in step with
        // the messages the road prints.
        if (!decoding) return PLUX_ERROR_UNSUPPORTED;
        return host.printed.find("plumo image format") != std::string::npos ||
                       host.printed.find("Requires version") != std::string::npos
                   ? PLUX_ERROR_NOT_PLX
                   : PLUX_ERROR_DAMAGED;
    } catch (const FatalError& failure) {
        say(error, formatError(failure.code));
        files.discard(host);
        // These two codes are blamed on the input when decoding. When compressing, every
        // FatalError is an internal error.
        if (decoding && (failure.code == -6 || failure.code == kAssertFailed)) return PLUX_ERROR_DAMAGED;
        return PLUX_ERROR_INTERNAL;
    } catch (const std::bad_alloc&) {
        say(error, "Not enough memory for this image.");
        return PLUX_ERROR_MEMORY;
    } catch (...) {
        say(error, "Internal error.");
        return PLUX_ERROR_INTERNAL;
    }
}

// Places the source in a fresh host, turns the options into run arguments, runs compressImage and
// hands over what it left under kCompressed. Null options give the default effort, zero threads
// and no progress reports.
plux_status compressBytes(MemoryHost::Bytes&& source, const plux_options* options, plux_buffer* out,
                          plux_error* error) {
    MemoryHost host;
    host.files[kSource] = std::move(source);
    RunArguments run;
    run.source = kSource;
    run.destination = kCompressed;
    run.analyse = options && options->mode == PLUX_MODE_ANALYSED ? 1 : 0;
    run.modeZ = options && options->mode == PLUX_MODE_Z;
    run.threads = options ? std::max(options->threads, 0) : 0;
    const int defaultEffort = run.modeZ ? kZDefaultEffort : kDefaultEffort;
    // Zero or a negative effort selects the mode's default. Any other value is clamped, so a
    // request below kDefaultEffort is raised to it, in either mode.
    run.effort = std::clamp(options && options->effort > 0 ? options->effort : defaultEffort, kDefaultEffort,
                            kMostEffort);
    // Both settings live outside the run and the host, so they are set at each compression rather
    // than left at an earlier call's values.
    setAnalysisThreads(run.threads);
    setAnalysisEffort(run.effort);
    // Declared outside the if because run.progress is a plain pointer: the reporter has to live
    // until runRoad has returned.
    std::unique_ptr<CallbackProgress> progress;
    if (options && options->progress) {
        progress = std::make_unique<CallbackProgress>(options->progress, options->user);
        run.progress = progress.get();
    }
    const plux_status status = runRoad(host, false, error, [&](RunFiles& files) {
        return compressImage(run, host, files);
    });
    if (status != PLUX_OK) return status;
    return handOver(std::move(host.files[kCompressed]), out);
}

plux_status decompressBytes(const unsigned char* plx, std::size_t size, MemoryHost::Bytes& restored,
                            plux_error* error) {
    MemoryHost host;
    host.files[kCompressed].assign(plx, plx + size);
    RunArguments run;
    run.source = kCompressed;
    run.destination = kRestored;
    const plux_status status = runRoad(host, true, error, [&](RunFiles& files) {
        return decompressImage(run, host, files);
    });
    // The caller's vector is touched only on success; after a failure it stays as it was.
    if (status == PLUX_OK) restored = std::move(host.files[kRestored]);
    return status;
}

}  // namespace
}  // namespace plux

using plux::MemoryHost;

extern "C" {

const char* plux_version(void) { return "plux 1.4 (container versions 3 and 4)"; }

const char* plux_status_text(plux_status status) {
    switch (status) {
        case PLUX_OK: return "success";
        case PLUX_ERROR_ARGUMENT: return "invalid argument";
        case PLUX_ERROR_UNSUPPORTED: return "unsupported source image";
        case PLUX_ERROR_NOT_PLX: return "not a .plx file of a version this library reads";
        case PLUX_ERROR_DAMAGED: return "damaged .plx file";
        case PLUX_ERROR_MEMORY: return "not enough memory";
        case PLUX_ERROR_INTERNAL: return "internal error";
    }
    // Reached by a number outside the enumeration, which a C caller can pass.
    return "unknown status";
}

void plux_buffer_free(plux_buffer* buffer) {
    if (!buffer) return;
    std::free(buffer->data);
    // With the pointer cleared, a second call on the same buffer does nothing, as free accepts
    // null.
    buffer->data = nullptr;
    buffer->size = 0;
}

plux_status plux_compress_file(const unsigned char* source, size_t size, const plux_options* options,
                               plux_buffer* out, plux_error* error) {
    // A null source is accepted when size is 0. This test comes before the buffer is reset, so
    // after an argument error *out is unchanged.
    if (!out || (!source && size > 0)) return PLUX_ERROR_ARGUMENT;
    *out = plux_buffer{nullptr, 0};
    try {
        // The copy of the source is made before runRoad is entered, so running out of memory here
        // is caught by this function and not by runRoad.
        return plux::compressBytes(MemoryHost::Bytes(source, source + size), options, out, error);
    } catch (const std::bad_alloc&) {
        return PLUX_ERROR_MEMORY;
    }
}

plux_status plux_decompress_file(const unsigned char* plx, size_t size, plux_buffer* out, plux_error* error) {
    if (!out || (!plx && size > 0)) return PLUX_ERROR_ARGUMENT;
    *out = plux_buffer{nullptr, 0};
    try {
        MemoryHost::Bytes restored;
        const plux_status status = plux::decompressBytes(plx, size, restored, error);
        if (status != PLUX_OK) return status;
        return plux::handOver(std::move(restored), out);
    } catch (const std::bad_alloc&) {
        return PLUX_ERROR_MEMORY;
    }
}

// An image buffer travels as the Targa file that holds it: type 3 (grey, 8
// bits) or type 2 (24 or 32 bits), its rows from the top (descriptor bit 5).
plux_status plux_encode_image(const unsigned char* pixels, int width, int height, int components, size_t stride,
                              const plux_options* options, plux_buffer* out, plux_error* error) {
    // Targa stores each dimension in 16 bits, hence the limit of 65535. Zero is let through.
    if (!out || width < 0 || height < 0 || width > 65535 || height > 65535) return PLUX_ERROR_ARGUMENT;
    if (components != 1 && components != 3 && components != 4) return PLUX_ERROR_ARGUMENT;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    // The stride may exceed the row: 10 pixels of 3 components need 30 bytes, and with a stride of
    // 32 the last 2 bytes of each row are skipped.
    if (stride < rowBytes || (!pixels && rowBytes > 0 && height > 0)) return PLUX_ERROR_ARGUMENT;
    *out = plux_buffer{nullptr, 0};
    try {
        // Zero filling matters: header bytes not set below, such as the identifier length and
        // colour map type, must be 0 for plux_decode_image to accept the file.
        MemoryHost::Bytes file(plux::kTargaHeaderLength + rowBytes * static_cast<std::size_t>(height), 0);
        file[2] = components == 1 ? 3 : 2;
        // Low byte first: a width of 640 is 0x0280, so byte 12 gets 0x80 and byte 13 gets 2.
        file[12] = static_cast<unsigned char>(width);
        file[13] = static_cast<unsigned char>(width >> 8);
        file[14] = static_cast<unsigned char>(height);
        file[15] = static_cast<unsigned char>(height >> 8);
        file[16] = static_cast<unsigned char>(8 * components);
        // The low four bits count the alpha bits per pixel, so four components give 0x28 and the
        // others 0x20.
        file[17] = static_cast<unsigned char>(0x20 | (components == 4 ? 8 : 0));
        for (int y = 0; y < height; ++y)
            std::memcpy(file.data() + plux::kTargaHeaderLength + rowBytes * static_cast<std::size_t>(y),
                        pixels + stride * static_cast<std::size_t>(y), rowBytes);
        return plux::compressBytes(std::move(file), options, out, error);
    } catch (const std::bad_alloc&) {
        return PLUX_ERROR_MEMORY;
    }
}

plux_status plux_decode_image(const unsigned char* plx, size_t size, plux_buffer* pixels, int* width, int* height,
                              int* components, plux_error* error) {
    if (!pixels || !width || !height || !components || (!plx && size > 0)) return PLUX_ERROR_ARGUMENT;
    *pixels = plux_buffer{nullptr, 0};
    try {
        MemoryHost::Bytes file;
        const plux_status status = plux::decompressBytes(plx, size, file, error);
        if (status != PLUX_OK) return status;
        // Only the Targa files plux_encode_image makes hold an image buffer.
        const int depth = file.size() >= 18 ? file[16] : 0;
        const int type = file.size() >= 18 ? file[2] : 0;
        // No identifier and no colour map means the pixels start right at byte 18. The type and
        // depth pairs are those plux_encode_image writes; a Targa file from elsewhere with the
        // same header passes too.
        const bool ours = file.size() >= 18 && file[0] == 0 && file[1] == 0 && (file[17] & 0x20) &&
                          ((type == 3 && depth == 8) || (type == 2 && (depth == 24 || depth == 32)));
        if (!ours) {
            plux::say(error, "This file holds an image file, not an image buffer: use plux_decompress_file.");
            return PLUX_ERROR_UNSUPPORTED;
        }
        *width = file[12] | file[13] << 8;
        *height = file[14] | file[15] << 8;
        *components = depth / 8;
        // Multiplied as size_t, since 65535 x 65535 does not fit an int.
        const std::size_t bytes = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) *
                                  static_cast<std::size_t>(*components);
        // The size must match exactly, so bytes after the pixels are refused as well as missing
        // ones. The dimensions are already written by now, so callers may rely on them only after
        // PLUX_OK.
        if (file.size() != 18 + bytes) return PLUX_ERROR_DAMAGED;
        return plux::handOver(MemoryHost::Bytes(file.begin() + 18, file.end()), pixels);
    } catch (const std::bad_alloc&) {
        return PLUX_ERROR_MEMORY;
    }
}

}  // extern "C"
