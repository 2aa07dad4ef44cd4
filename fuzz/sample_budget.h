// How much decoding a fuzz input may ask for. A damaged stream can decode
// thousands of samples per byte (a flat image costs almost nothing to
// code), so a few bytes that claim a large image could keep a run busy for
// seconds and bring the fuzzer to a crawl. An input is skipped when its
// image has more samples than a small allowance plus a fixed number per
// input byte, so that a run costs in proportion to its input; one or two
// rows of any width are always taken, so the widest images (65535 columns)
// stay reachable from short inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plux::fuzz {

constexpr std::uint64_t kFreeSamples = 1u << 13;  // a 52 x 52 colour image
constexpr std::uint64_t kSamplesPerInputByte = 64;
// A short stream into a wide row stops early and costs little, and one that
// decodes the row whole is mutated rarely (run.sh weighs inputs by their
// run time).
constexpr std::uint64_t kWideRowPixels = 1u << 17;
// Larger sides are refused by the header checks before anything is decoded.
constexpr std::uint64_t kLargestSide = 65535;

inline bool withinBudget(std::uint64_t width, std::uint64_t height, std::uint64_t componentsPerPixel,
                         std::size_t inputSize) {
    if (width > kLargestSide || height > kLargestSide) return true;
    if (height <= 2 && width * height <= kWideRowPixels) return true;
    return width * height * componentsPerPixel <= kFreeSamples + kSamplesPerInputByte * inputSize;
}

}  // namespace plux::fuzz
