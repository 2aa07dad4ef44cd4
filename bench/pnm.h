// Minimal reader and writer of binary 8-bit PGM (P5) and PPM (P6) files,
// shared by the benchmark's helper programs.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The samples should number width x height x components. readPnm ensures this; writePnm writes
// what it is given without checking.
struct Raster {
    int width = 0;
    int height = 0;
    int components = 0;            // 1 (grey) or 3 (RGB)
    std::vector<std::uint8_t> samples;  // rows top to bottom, interleaved
};

inline bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    std::uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so the loop alone cannot tell them apart.
    // The flag has to be read before the file is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

inline bool writeFile(const std::string& path, const std::uint8_t* data, size_t size,
                      const std::string& prefix = {}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size() &&
              std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Parses a P5/P6 file with maxval 255. Returns false with a message on anything else.
inline bool readPnm(const std::string& path, Raster& r, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(path, bytes)) { error = "cannot read " + path; return false; }
    size_t pos = 0;
    auto skipSpace = [&] {
        // Loops because a comment line may be followed by more space or another comment.
        for (;;) {
            while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else {
                return;
            }
        }
    };
    auto number = [&](int& v) {
        skipSpace();
        if (pos >= bytes.size() || !std::isdigit(bytes[pos])) return false;
        // Digits are taken while x is below one million, so it ends below ten million and fits an
        // int.
        long x = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos]) && x < 1000000) x = x * 10 + (bytes[pos++] - '0');
        v = static_cast<int>(x);
        return true;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
        error = path + ": not a binary PGM/PPM file";
        return false;
    }
    r.components = bytes[1] == '5' ? 1 : 3;
    pos = 2;
    int maxval = 0;
    if (!number(r.width) || !number(r.height) || !number(maxval) || maxval != 255 ||
        pos >= bytes.size() || !std::isspace(bytes[pos])) {
        error = path + ": bad header (only maxval 255 is handled)";
        return false;
    }
    // Exactly one whitespace byte separates the header from the samples. Skipping more would
    // swallow first samples of value 10 or 32, which look like whitespace.
    ++pos;
    size_t need = size_t(r.width) * r.height * r.components;
    // pos is at most the file's size here, so the subtraction cannot wrap. Bytes after the needed
    // samples are ignored.
    if (bytes.size() - pos < need) { error = path + ": truncated"; return false; }
    r.samples.assign(bytes.begin() + pos, bytes.begin() + pos + need);
    return true;
}

inline bool writePnm(const std::string& path, const Raster& r) {
    std::string header = std::string(r.components == 1 ? "P5" : "P6") + "\n" +
                         std::to_string(r.width) + " " + std::to_string(r.height) + "\n255\n";
    return writeFile(path, r.samples.data(), r.samples.size(), header);
}

}  // namespace bench
