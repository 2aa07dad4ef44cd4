#include "driver/file_kind.h"

#include <cstring>

namespace plux {

namespace {

constexpr const char* kWhatPluxReads = "plux reads Targa and Sun raster images.\n";

bool startsWith(const unsigned char* head, std::size_t available, const char* magic,
                std::size_t length) {
    return available >= length && std::memcmp(head, magic, length) == 0;
}

// A Netpbm header: "P" and a digit 1 to 7, then white space.
bool isNetpbm(const unsigned char* head, std::size_t available) {
    return available >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
           (head[2] == '\n' || head[2] == ' ' || head[2] == '\r' || head[2] == '\t');
}

const char* kindName(const unsigned char* head, std::size_t available) {
    if (startsWith(head, available, "\x89PNG", 4)) return "a PNG image";
    if (isNetpbm(head, available)) return "a Netpbm (PBM, PGM, PPM or PAM) image";
    if (startsWith(head, available, "II*\0", 4) || startsWith(head, available, "MM\0*", 4))
        return "a TIFF image";
    if (startsWith(head, available, "\xFF\xD8\xFF", 3)) return "a JPEG image";
    if (startsWith(head, available, "GIF8", 4)) return "a GIF image";
    if (startsWith(head, available, "BM", 2)) return "a BMP image";
    return nullptr;
}

}  // namespace

std::string refusedFileHint(const unsigned char* head, std::size_t available) {
    if (startsWith(head, available, "PLX", 3))
        return "This file is already compressed by plux (a .plx file); 'plux e' restores it.\n";
    if (const char* kind = kindName(head, available))
        return std::string("This file looks like ") + kind + "; " + kWhatPluxReads;
    return "";
}

}  // namespace plux
