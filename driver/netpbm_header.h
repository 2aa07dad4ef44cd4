// netpbm sources: PGM (P5), PPM (P6) and PAM (P7) of depth 1 to 4, with a
// maxval of 1 to 65535 (past 255, two bytes a sample, the most significant
// first, as 16-bit PNG rows are). The header text, comments and spacing
// included, is the prefix kept as it is; the rows that follow are raw
// pixels, and anything after them (further images of the file) the tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/source_layout.h"

namespace plux {

// Whether the source starts with a netpbm magic this program reads (P5, P6, P7).
bool isNetpbm(const unsigned char* head, std::size_t available);

// The layout from the header among the first `available` bytes.
SourceCheck checkNetpbm(const unsigned char* head, std::size_t available, std::uint64_t sourceLength,
                        const std::string& sourceName);

}  // namespace plux
