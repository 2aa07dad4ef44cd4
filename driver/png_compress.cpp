// The PNG road: the file read whole, its chunk list checked, its pixels
// decoded by libpng and coded; the bytes before and after the image data
// chunks kept as they stand. The check covers those bytes and the decoded
// pixels, not the image data chunks, which the restored file has as libpng
// writes them.
//
// libpng inflates and unfilters on a thread of its own while the codec codes
// the rows it has finished, so reading a PNG costs little more time than
// reading raw rows wherever there is a second core.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "driver/compress_roads.h"
#include "driver/image_stream.h"
#include "driver/png_chunks.h"
#include "driver/png_pixels.h"

namespace plux {

namespace {

// Decodes the image on a thread, row by row; the coding thread waits for
// each row it takes. Joined when it goes, whatever happened.
class BackgroundPngDecode {
public:
    BackgroundPngDecode(const std::vector<unsigned char>& png, const PngChunks& chunks, const std::string& name,
                        std::vector<unsigned char>& pixels)
        : height(chunks.header.height) {
        worker = std::thread([this, &png, &chunks, &name, &pixels] {
            std::string result;
            bool memory = false;
            try {
                result = decodePngPixels(png.data(), chunks, name, pixels, [this](std::uint32_t rows) {
                    rowsDone.store(rows, std::memory_order_release);
                    // The coding thread is woken only when it waits, and
                    // only once the rows it waits for are there: waking it
                    // for every row would keep the two threads taking turns.
                    if (rows >= wanted.load(std::memory_order_acquire)) {
                        const std::lock_guard<std::mutex> lock(mutex);
                        changed.notify_one();
                    }
                });
            } catch (const std::bad_alloc&) {
                memory = true;  // reported on the coding thread, as every shortage is
            }
            const std::lock_guard<std::mutex> lock(mutex);
            refusal = std::move(result);
            outOfMemory = memory;
            finished = true;
            changed.notify_one();
        });
    }
    ~BackgroundPngDecode() { worker.join(); }
    BackgroundPngDecode(const BackgroundPngDecode&) = delete;
    BackgroundPngDecode& operator=(const BackgroundPngDecode&) = delete;

    // True once row `y` is decoded; false when the decoding failed first.
    // A wait asks for a stretch of rows beyond the one needed, so that the
    // decoding keeps ahead.
    bool waitForRow(std::uint32_t y) {
        if (rowsDone.load(std::memory_order_acquire) > y) return true;
        std::unique_lock<std::mutex> lock(mutex);
        wanted.store(y + kRowsAhead, std::memory_order_release);
        changed.wait(lock, [&] {
            const std::uint32_t done = rowsDone.load(std::memory_order_acquire);
            return done >= y + kRowsAhead || finished || (done > y && done == height);
        });
        wanted.store(UINT32_MAX, std::memory_order_release);
        return rowsDone.load(std::memory_order_acquire) > y;
    }
    // After a failure: the refusal to print (a shortage of memory is thrown
    // on, to end the run as every other does).
    std::string failure() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return finished; });
        if (outOfMemory) throw std::bad_alloc();
        return refusal;
    }

private:
    static constexpr std::uint32_t kRowsAhead = 64;

    std::uint32_t height;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::uint32_t> rowsDone{0};
    std::atomic<std::uint32_t> wanted{UINT32_MAX};  // the rows a waiting coding thread asks for
    bool finished = false;
    bool outOfMemory = false;
    std::string refusal;
    std::thread worker;
};

// Ends the coding when the image data turns out damaged part way.
struct DamagedImageData {};

}  // namespace

int compressPng(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target) {
    const std::string& sourcePath = run.source;
    std::vector<unsigned char> png(static_cast<std::size_t>(target.inputSize));
    {
        SourceReader source(openSource(host, sourcePath), sourcePath);
        source.readExactly(png.data(), png.size());
    }
    PngChunks chunks;
    if (const std::string refusal = readPngChunks(png.data(), png.size(), sourcePath, chunks); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }
    if (const std::string refusal = checkPngImageSize(chunks, sourcePath); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }

    CodedSource coded;
    SourceLayout& layout = coded.layout;
    layout.family = SourceFamily::Png;
    layout.encoding = PixelEncoding::PngImageData;
    pngPixelFields(chunks.header, layout.fields);
    layout.width = static_cast<int>(chunks.header.width);
    layout.height = static_cast<int>(chunks.header.height);
    layout.prefixLength = chunks.imageDataStart;
    layout.dataLength = chunks.imageDataEnd - chunks.imageDataStart;
    layout.suffixLength = png.size() - chunks.imageDataEnd;
    coded.prefix.assign(png.begin(), png.begin() + static_cast<long>(layout.prefixLength));

    // The check takes the rows as the codec takes them, and is complete when
    // the last one is taken (before the coding road writes it).
    FileDigest digest;
    digest.update(coded.prefix.data(), coded.prefix.size());
    const auto completeCheck = [&] {
        digest.update(png.data() + chunks.imageDataEnd, static_cast<std::size_t>(layout.suffixLength));
        coded.check = FileCheck{digest.length(), digest.digest()};
    };
    const bool hasRows = layout.width > 0 && layout.height > 0;
    if (!hasRows) completeCheck();

    std::vector<unsigned char> pixels;
    BackgroundPngDecode decode(png, chunks, sourcePath, pixels);
    const std::size_t rowBytes = static_cast<std::size_t>(layout.rowBytes());
    std::uint32_t row = 0;
    SourceReader tail(openSource(host, sourcePath), sourcePath);
    tail.skip(chunks.imageDataEnd);
    try {
        return compressCodedPixels(run, host, files, target, coded, [&] {
            if (!decode.waitForRow(row)) throw DamagedImageData{};
            const unsigned char* next = pixels.data() + rowBytes * row;
            digest.update(next, rowBytes);
            if (++row == chunks.header.height) completeCheck();
            return next;
        }, tail);
    } catch (const DamagedImageData&) {
        host.printError(decode.failure());
        return -1;
    }
}

}  // namespace plux
