/*
 * Formats the two report lines in fixed buffers, which snprintf never writes past.
 */
#include "driver/result_line.h"

#include <cinttypes>
#include <cstdio>

namespace plux {

std::string dimensionsLine(int width, int height) {
    char line[64];
    std::snprintf(line, sizeof line, "Dimensions: %d x %d\n", width, height);
    return line;
}

std::string resultLine(std::uint64_t inputSize, std::uint64_t codedSize) {
    char line[128];
    // Coding 1000 bytes into 250 prints 8 x 250 / 1000 = 2.000bpb.
    std::snprintf(line, sizeof line, "\n\n%" PRIu64 " -> %" PRIu64 " = %01.3fbpb\n", inputSize,
                  codedSize, 8.0 * static_cast<double>(codedSize) / static_cast<double>(inputSize));
    return line;
}

}  // namespace plux
