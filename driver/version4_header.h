// The version-4 container's description: what follows "PLX4" up to the
// coded stream.
//
//   "PLX4" | description length, 32-bit big-endian | description
//
// A stored file's description is the method byte 0, the source's family
// (which names the restored file) and its length (64-bit); the source's
// bytes follow it, then the check extension. A coded
// file's description says how to rebuild the source around its decoded
// pixels (docs/FORMAT.md has the byte layout); the coded stream follows it,
// then the tail and check extensions. A mode z file's description is a coded
// one with method 2 and the strip coder's profile after the fixed fields;
// each coded image's strips follow it (driver/z_strips.h), then the same
// extensions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/source_layout.h"

namespace plux {

class VolumeFile;

constexpr unsigned char kVersion4Magic[4] = {'P', 'L', 'X', '4'};

enum class StorageMethod : std::uint8_t { Stored = 0, Coded = 1, ZStrips = 2 };

struct Version4Header {
    StorageMethod method = StorageMethod::Coded;
    std::uint64_t storedLength = 0;       // stored: the source's length
    SourceLayout layout;                  // how the source is rebuilt (stored: its family only)
    std::vector<unsigned char> prefix;    // coded: the source's bytes before its pixel data
    int zProfile = 0;                     // mode z: the strip coder's profile
};

std::vector<unsigned char> describeStored(SourceFamily family, std::uint64_t sourceLength);
std::vector<unsigned char> describeCoded(const SourceLayout& layout, const std::vector<unsigned char>& prefix);
// Mode z: the coded description with method 2 and `profile` after the fixed fields.
std::vector<unsigned char> describeZ(const SourceLayout& layout, const std::vector<unsigned char>& prefix,
                                     int profile);

// "PLX4", the description's length and the description.
int writeVersion4Header(VolumeFile& file, const std::vector<unsigned char>& description);

// Reads the description that follows the magic (already read) and checks
// that it is one this program wrote. Returns the refusal to print, or empty.
// A file that ends inside it is a read failure (fatalError).
std::string readVersion4Header(VolumeFile& file, Version4Header& header);

// Parses a description held in memory (the same checks).
bool parseVersion4Description(const std::vector<unsigned char>& description, Version4Header& header);

// The message for a description this program cannot have written.
extern const char* const kDamagedDescription;

}  // namespace plux
