// ArithCoder: the carry-less range coder with a 32-bit `low` and `range`.
// A byte that straddles a boundary is settled by truncating `range` down to
// the next multiple of 2^16 above `low`, so the coder needs no carry
// propagation and no buffer of its own: every settled byte goes straight to
// the file's putByte (and comes back through getByte).
//
// All arithmetic on code, low and range is unsigned 32-bit and wraps modulo
// 2^32 on purpose; the decoder must repeat it bit for bit.
#pragma once

#include <cstdint>

#include "coding/assert_lines.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"

namespace plux {

// Ends the run with "Arith coding range error!" (an interval that breaks the
// encode/decode check). Out of line: it is never taken in a healthy run.
[[noreturn]] void raiseArithRangeError(int line);

// Ends the run with "Assert failed (line:L, file:'S') - Damaged compressed
// data.": a decoder met a value that no encoder can produce.
[[noreturn]] void raiseDamagedData(int line, const char* sourceName);

// The coder works on any byte file with VolumeFile's inline byte operations
// (putByte, getByte, status, flush), so it can also run on a memory buffer in
// tests, fuzzers and benchmarks. The program uses ArithCoder below.
template <class ByteFile>
class BasicArithCoder {
public:
    static constexpr std::uint32_t kTop = 1u << 24;     // a byte is settled below this
    static constexpr std::uint32_t kBottom = 1u << 16;  // smallest range between steps
    static constexpr std::uint32_t kMaxTotal = 65536;   // largest totFreq of encode/decode

    int initEncoder(ByteFile* target) {
        file = target;
        low = 0;
        range = 0xFFFFFFFFu;
        encoding = 1;
        return 0;
    }

    int initDecoder(ByteFile* source) {
        file = source;
        low = 0;
        range = 0xFFFFFFFFu;
        code = 0;
        for (int i = 0; i < 4; ++i) code = (code << 8) | nextByte();
        if (file->status < 0) return file->status;
        encoding = 0;
        return 0;
    }

    void encode(std::uint32_t cumFreq, std::uint32_t freq, std::uint32_t totFreq) {
        checkInterval(cumFreq, freq, totFreq, assert_line::kArithEncodeRange);
        const std::uint32_t r = range / totFreq;
        low += r * cumFreq;
        range = r * freq;
        normaliseEncoder();
    }

    // Leaves range / totFreq in `range` for the decode that must follow. The
    // result is not bounded: a damaged stream can give totFreq or more (see
    // getFreqChecked).
    std::uint32_t getFreq(std::uint32_t totFreq) {
        range /= totFreq;
        return (code - low) / range;
    }

    void decode(std::uint32_t cumFreq, std::uint32_t freq, std::uint32_t totFreq) {
        checkInterval(cumFreq, freq, totFreq, assert_line::kArithDecodeRange);
        low += range * cumFreq;
        range *= freq;
        normaliseDecoder();
    }

    // decode without the interval check, for an interval that the caller
    // derived from its own target and counts and has shown to lie inside
    // 0 .. totFreq with freq >= 1 and totFreq <= kMaxTotal. A damaged stream
    // cannot break that: it only chooses among the caller's valid intervals.
    void decodeTrusted(std::uint32_t cumFreq, std::uint32_t freq) {
        low += range * cumFreq;
        range *= freq;
        normaliseDecoder();
    }

    // The 0 takes the lower part of the interval.
    void encodeBinary(int bit, std::uint32_t count0, std::uint32_t count1) {
        const std::uint32_t r = range / (count0 + count1);
        if (bit != 0) {
            low += r * count0;
            range = r * count1;
        } else {
            range = r * count0;
        }
        normaliseEncoder();
    }

    int decodeBinary(std::uint32_t count0, std::uint32_t count1) {
        const std::uint32_t r = range / (count0 + count1);
        const std::uint32_t split = r * count0;
        int bit;
        if (code - low < split) {
            range = split;
            bit = 0;
        } else {
            low += split;
            range = r * count1;
            bit = 1;
        }
        normaliseDecoder();
        return bit;
    }

    // decodeBinary, and after a 0 also getFreq(count0), whose result goes to
    // `target`: for a model that codes an escape against count0 and then a
    // symbol among count0. When no byte moves between the two steps, range is
    // split = r * count0 and getFreq's quotient split / count0 is r itself, so
    // that division is skipped; otherwise it is done as getFreq does it. The
    // state and the results are those of the two calls. count0 >= 1.
    [[gnu::always_inline]] int decodeBinaryThenGetFreq(std::uint32_t count0, std::uint32_t count1,
                                                       std::uint32_t& target) {
        const std::uint32_t r = range / (count0 + count1);
        const std::uint32_t split = r * count0;
        if (code - low >= split) {
            low += split;
            range = r * count1;
            normaliseDecoder();
            return 1;
        }
        if (split >= kTop) [[likely]] {
            range = r;
        } else {
            range = split;
            normaliseDecoder();
            range /= count0;
        }
        target = (code - low) / range;
        return 0;
    }

    void encodeEvenBit(int bit) {
        range >>= 1;
        if (bit != 0) low += range;
        normaliseEncoder();
    }

    int decodeEvenBit() {
        range >>= 1;
        int bit = 0;
        if (code - low >= range) {
            low += range;
            bit = 1;
        }
        normaliseDecoder();
        return bit;
    }

    // Encoder: the four bytes of low and four zero bytes, then the file's
    // flush. The decoder stops before those zero bytes; it only flushes.
    int finish() {
        if (encoding == 1) {
            for (int shift = 24; shift >= 0; shift -= 8) file->putByte(static_cast<int>((low >> shift) & 255));
            for (int i = 0; i < 4; ++i) file->putByte(0);
            if (file->status < 0) return file->status;
        }
        file->flush();  // its result is not examined: status already told
        return 0;
    }

    // --- Fields, in the stream format's order.
    std::uint32_t code = 0;  // decoder: the 32 stream bits that line up with low
    std::uint32_t low = 0;
    std::uint32_t range = 0;
    int encoding = 0;
    ByteFile* file = nullptr;  // borrowed

private:
    static void checkInterval(std::uint32_t cumFreq, std::uint32_t freq, std::uint32_t totFreq, int line) {
        // Written so that no sum can wrap: cumFreq + freq <= totFreq.
        if (freq == 0 || totFreq > kMaxTotal || cumFreq > totFreq || freq > totFreq - cumFreq) [[unlikely]]
            raiseArithRangeError(line);
    }

    std::uint32_t nextByte() { return static_cast<std::uint32_t>(file->getByte()) & 255u; }

    // A byte leaves when the top bytes of low and low + range agree; a range
    // too small to code with is truncated so that they do.
    //
    // Both loops start with a shortcut for the common case, exact because
    // range >= kTop always means the loop would return at once. The coder
    // keeps, taking low + range as a whole number:
    //     low + range <= 2^32, and low + range == 2^32 only with range < 2^24.
    // It holds at the start (0 + 2^32 - 1). A coding step only narrows
    // [low, low + range) (cumFreq + freq <= totFreq, and r * totFreq <= range).
    // A truncation leaves range < 2^16 and rounds low + range up to a
    // multiple of 2^16, at most 2^32. A shift of a state whose low has top
    // byte B: without a truncation before it the top bytes of low and
    // low + range agree, so low + range < (B + 1) * 2^24 (it cannot be 2^32,
    // where the top byte 0 would make low < 2^24 and range > 2^32 - 2^24);
    // after a truncation low + range <= (B + 1) * 2^24 with range < 2^16. The
    // shift takes B * 2^24 off both and multiplies by 2^8, so low + range
    // stays <= 2^32, reaching it only from a truncation, with range < 2^24.
    // Hence range >= kTop means low + range < 2^32: no wrap, the top bytes of
    // low and low + range differ, and range >= kBottom returns.
    void normaliseEncoder() {
        if (range >= kTop) [[likely]]
            return;
        for (;;) {
            if ((low ^ (low + range)) >= kTop) {
                if (range >= kBottom) return;
                range = (0u - low) & (kBottom - 1);
            }
            file->putByte(static_cast<int>(low >> 24));
            low <<= 8;
            range <<= 8;
        }
    }

    [[gnu::always_inline]] void normaliseDecoder() {
        if (range >= kTop) [[likely]]
            return;
        for (;;) {
            if ((low ^ (low + range)) >= kTop) {
                if (range >= kBottom) return;
                range = (0u - low) & (kBottom - 1);
            }
            code = (code << 8) | nextByte();
            // A whole stream ends with the coder's trailer and a zero word,
            // which the decoder never reads past: a failed read means a cut or
            // damaged file. Stop at once, or a forged header would have the
            // codec decode zeros for billions of samples.
            if (file->status < 0) [[unlikely]]
                fatalError(file->status);
            low <<= 8;
            range <<= 8;
        }
    }
};

using ArithCoder = BasicArithCoder<VolumeFile>;

// getFreq for decoders that must stay inside their tables whatever the stream
// holds: a zero total (no interval to choose from) or a target at or above
// the total can only come from damaged data, and ends the run with the
// "Damaged compressed data" assertion of `line` in `sourceName`.
template <class Coder>
inline std::uint32_t getFreqChecked(Coder& coder, std::uint32_t totFreq, int line, const char* sourceName) {
    if (totFreq == 0) [[unlikely]]
        raiseDamagedData(line, sourceName);
    const std::uint32_t target = coder.getFreq(totFreq);
    if (target >= totFreq) [[unlikely]]
        raiseDamagedData(line, sourceName);
    return target;
}

// The same check for a target that a decoder obtained otherwise.
inline void checkTarget(std::uint32_t target, std::uint32_t totFreq, int line, const char* sourceName) {
    if (target >= totFreq) [[unlikely]]
        raiseDamagedData(line, sourceName);
}

}  // namespace plux
