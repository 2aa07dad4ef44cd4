// A binary arithmetic coder over a byte buffer: a 32-bit interval that each
// decision splits by its probability (16 bits, the chance of a 1), settling
// a byte whenever the interval's two ends share their top byte. There is no
// carry: the interval never straddles a settled byte.
//
// The encoder writes one byte per settled byte and four at the end (the
// interval's low end); the decoder reads four at the start and one per
// settled byte, so a decoder that has decoded every decision has read
// exactly the encoder's bytes and holds the low end as its value. Reading
// past the end yields zeros and is counted, never performed, so a caller can
// tell cut, trailing or changed final bytes from the state at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plux {

// Probabilities are of a 1, in 1/65536, within [kMinProbability, kMaxProbability].
constexpr int kProbabilityBits = 16;
constexpr int kMinProbability = 1;
constexpr int kMaxProbability = (1 << kProbabilityBits) - 1;

namespace binary_coder_detail {
// The split point of [low, high] for a 1 of probability p: the 1 takes
// [low, mid], the 0 (mid, high]. Both parts are non-empty for any p in range
// while high - low >= 2^24 (the coder keeps it so).
inline std::uint32_t split(std::uint32_t low, std::uint32_t high, int p) {
    const std::uint64_t width = static_cast<std::uint64_t>(high - low);
    return low + static_cast<std::uint32_t>((width * static_cast<std::uint32_t>(p)) >> kProbabilityBits);
}
}  // namespace binary_coder_detail

class BinaryEncoder {
public:
    explicit BinaryEncoder(std::vector<std::uint8_t>& out) : out(out) {}

    // Codes `bit` (0 or 1) whose chance of being 1 is p / 65536; returns it.
    int code(int bit, int p) {
        const std::uint32_t mid = binary_coder_detail::split(low, high, p);
        if (bit)
            high = mid;
        else
            low = mid + 1;
        while (((low ^ high) & 0xFF000000u) == 0) {
            out.push_back(static_cast<std::uint8_t>(high >> 24));
            low <<= 8;
            high = (high << 8) | 0xFFu;
        }
        return bit;
    }
    // A bit of probability one half.
    int codeEven(int bit) { return code(bit, 1 << (kProbabilityBits - 1)); }

    // Writes the four bytes that pin a value inside the final interval.
    void finish() {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(low >> 24));
            low <<= 8;
        }
    }

private:
    std::vector<std::uint8_t>& out;
    std::uint32_t low = 0;
    std::uint32_t high = 0xFFFFFFFFu;
};

class BinaryDecoder {
public:
    BinaryDecoder(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {
        for (int i = 0; i < 4; ++i) value = (value << 8) | nextByte();
    }

    // Decodes a bit whose chance of being 1 is p / 65536. `bit` is ignored:
    // the parameter lets one template serve both directions.
    int code(int /*bit*/, int p) {
        const std::uint32_t mid = binary_coder_detail::split(low, high, p);
        int bit;
        if (value <= mid) {
            bit = 1;
            high = mid;
        } else {
            bit = 0;
            low = mid + 1;
        }
        while (((low ^ high) & 0xFF000000u) == 0) {
            low <<= 8;
            high = (high << 8) | 0xFFu;
            value = (value << 8) | nextByte();
        }
        return bit;
    }
    int codeEven(int bit) { return code(bit, 1 << (kProbabilityBits - 1)); }

    // True when the decoder has read exactly the `size` bytes it was given
    // (neither fewer: bytes left over, nor more: the stream was cut) and its
    // value is the low end the encoder wrote. Any value in the interval
    // would decode the same decisions; the exact one makes a change to the
    // last bytes a damaged stream instead of an unnoticed one.
    bool endsExactly() const { return position == size && value == low; }

private:
    std::uint32_t nextByte() {
        const std::uint32_t b = position < size ? bytes[position] : 0u;
        // Past the end the position still counts (bounded by the decisions
        // decoded), so a cut stream is told from a whole one.
        ++position;
        return b;
    }

    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0xFFFFFFFFu;
    std::uint32_t value = 0;
};

}  // namespace plux
