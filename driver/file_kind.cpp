#include "driver/file_kind.h"

#include <cstring>

namespace plux {

namespace {

constexpr const char* kWhatPluxReads = "plux reads Targa, Sun raster, PGM, PPM, PAM and PNG images.\n";

bool startsWith(const unsigned char* head, std::size_t available, const char* magic,
                std::size_t length) {
    return available >= length && std::memcmp(head, magic, length) == 0;
}

// A Netpbm header of a kind plux does not read: "P" and a digit 1 to 4
// (bitmaps, and grey and colour maps written as text), then white space.
// PGM, PPM, PAM and PNG files are read: their refusals say what is wrong.
bool isUnreadNetpbm(const unsigned char* head, std::size_t available) {
    return available >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '4' &&
           (head[2] == '\n' || head[2] == ' ' || head[2] == '\r' || head[2] == '\t');
}

const char* kindName(const unsigned char* head, std::size_t available) {
    if (isUnreadNetpbm(head, available)) return "a Netpbm bitmap or text image (P1 to P4)";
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
