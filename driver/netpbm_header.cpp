/*
 * Turns the header at the front of a P5, P6 or P7 source into a layout of prefix, raw pixel rows
 * and suffix, or into a refusal message. checkNetpbm chooses the parser from the second magic
 * byte, so isNetpbm must have accepted the bytes first. P5 and P6 are read through a HeaderText
 * cursor, P7 line by line. Both parsers pick the pixel fields from channel count and sample width,
 * then give the header's length to placed, which divides the source length into the three parts.
 */
#include "driver/netpbm_header.h"

#include <string_view>

namespace plux {

namespace {

constexpr int kLargestSide = 65535;
// A maxval past 255 takes two bytes a sample, the most significant first.
constexpr int kLargestMaxval = 65535;
constexpr int kLargestByteMaxval = 255;

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

SourceCheck refused(std::string message) {
    SourceCheck check;
    check.refusal = std::move(message);
    return check;
}

std::string damagedHeader(const std::string& sourceName) {
    return "ERROR: Input file " + sourceName + " has a netpbm header that is not valid.\n";
}

// Reads the header text of P5 and P6: numbers between white space and
// comments (from '#' to the end of the line).
class HeaderText {
public:
    // The cursor stays within the bytes at hand, so a header cut off by the end of the buffer
    // shows up as a missing number or a missing final space.
    HeaderText(const unsigned char* head, std::size_t available) : at(head), end(head + available), start(head) {}

    void skipSpaceAndComments() {
        while (at < end) {
            // The inner loop stops on the line end without taking it; the next turn of the outer
            // loop passes over it as ordinary white space.
            if (*at == '#') {
                while (at < end && *at != '\n' && *at != '\r') ++at;
            } else if (isSpace(*at)) {
                ++at;
            } else {
                return;
            }
        }
    }
    // The failures are kept apart because callers answer them differently: Missing means a damaged
    // header, TooLarge an unsupported size or maxval.
    enum class Number { Read, Missing, TooLarge };
    // A decimal number of at most `largest`.
    Number number(int largest, int& value) {
        skipSpaceAndComments();
        if (at == end || *at < '0' || *at > '9') return Number::Missing;
        long long parsed = 0;
        while (at < end && *at >= '0' && *at <= '9') {
            parsed = parsed * 10 + (*at - '0');
            // Tested after every digit, so parsed stays below ten times the limit plus ten and
            // cannot overflow however long the digit run is. With a limit of 65535, "655360" stops
            // at its sixth digit.
            if (parsed > largest) return Number::TooLarge;
            ++at;
        }
        value = static_cast<int>(parsed);
        return Number::Read;
    }
    // The one white-space byte that ends the header.
    bool endOfHeader() {
        // Takes exactly one byte and skips no comments: what follows is pixel data, where a byte
        // equal to a space or '#' is a sample.
        if (at == end || !isSpace(*at)) return false;
        ++at;
        return true;
    }
    std::size_t length() const { return static_cast<std::size_t>(at - start); }

private:
    const unsigned char* at;
    const unsigned char* end;
    const unsigned char* start;
};

// Needs width, height and fields set already, since the row size follows from them. For example,
// an 11-byte header and 3 rows of 2 bytes in a 20-byte source give prefix 11, data 6 and suffix 3.
SourceCheck placed(SourceCheck check, std::uint64_t headerLength, std::uint64_t sourceLength,
                   const std::string& sourceName) {
    SourceLayout& layout = check.layout;
    layout.encoding = PixelEncoding::Raw;
    layout.prefixLength = headerLength;
    layout.dataLength = layout.rowBytes() * static_cast<std::uint64_t>(layout.height);
    // The header was parsed from the source's own bytes, so the subtraction does not wrap;
    // comparing the remainder also avoids adding two lengths.
    if (sourceLength - headerLength < layout.dataLength)
        return refused("ERROR: Input file " + sourceName + " is shorter than its image header and pixel data.\n");
    layout.suffixLength = sourceLength - headerLength - layout.dataLength;
    return check;
}

SourceCheck checkPortableMap(const unsigned char* head, std::size_t available, std::uint64_t sourceLength,
                             const std::string& sourceName) {
    // The two magic bytes are stepped over here, which is why 2 is added back to the text length
    // at the end.
    HeaderText text(head + 2, available - 2);
    int width = 0, height = 0, maxval = 0;
    using Number = HeaderText::Number;
    // Width comes before height in the header. A side of 0 is accepted and leaves no pixel data.
    for (int* side : {&width, &height}) {
        const Number read = text.number(kLargestSide, *side);
        if (read == Number::TooLarge) return refused("Unsupported PNM image size!\n");
        if (read == Number::Missing) return refused(damagedHeader(sourceName));
    }
    const Number read = text.number(kLargestMaxval, maxval);
    if (read == Number::TooLarge) return refused("Unsupported PNM maxval!\n");
    if (read == Number::Missing || !text.endOfHeader()) return refused(damagedHeader(sourceName));
    // Zero is a readable number, so number() lets it through and it has to be refused here.
    if (maxval == 0 || maxval > kLargestMaxval) return refused("Unsupported PNM maxval!\n");
    SourceCheck check;
    SourceLayout& layout = check.layout;
    const bool grey = head[1] == '5';
    layout.family = grey ? SourceFamily::Pgm : SourceFamily::Ppm;
    const bool wide = maxval > kLargestByteMaxval;
    layout.fields = grey ? (wide ? PixelFields::Grey16 : PixelFields::Byte)
                         : (wide ? PixelFields::Rgb16 : PixelFields::ThreeBytes);
    layout.width = width;
    layout.height = height;
    return placed(std::move(check), 2 + text.length(), sourceLength, sourceName);
}

// PAM: lines of a keyword and its value, comment lines, up to "ENDHDR".
SourceCheck checkArbitraryMap(const unsigned char* head, std::size_t available, std::uint64_t sourceLength,
                              const std::string& sourceName) {
    const std::string_view text(reinterpret_cast<const char*>(head), available);
    // Parsing starts on the line after the magic, and from here on `at` is the offset of the next
    // unread line.
    std::size_t at = 3;  // "P7\n"
    if (available < 3 || text[2] != '\n') return refused(damagedHeader(sourceName));
    int width = -1, height = -1, depth = -1, maxval = -1;
    for (;;) {
        const std::size_t lineEnd = text.find('\n', at);
        // Every line, ENDHDR included, must end in a newline within the available bytes.
        if (lineEnd == std::string_view::npos) return refused(damagedHeader(sourceName));
        std::string_view line = text.substr(at, lineEnd - at);
        // Moved on before the line is examined, so at ENDHDR it already points to the first pixel
        // byte and serves as the header length.
        at = lineEnd + 1;
        while (!line.empty() && isSpace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && isSpace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line == "ENDHDR") break;
        const std::size_t gap = line.find_first_of(" \t");
        const std::string_view keyword = line.substr(0, gap);
        std::string_view value = gap == std::string_view::npos ? std::string_view() : line.substr(gap);
        while (!value.empty() && isSpace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
        if (keyword == "TUPLTYPE") continue;  // the depth says how the samples split
        int* field = keyword == "WIDTH" ? &width
                   : keyword == "HEIGHT" ? &height
                   : keyword == "DEPTH" ? &depth
                   : keyword == "MAXVAL" ? &maxval
                   : nullptr;
        // A field still at -1 has not been seen, so a value of 0 or more here means a repeated
        // keyword. Unknown keywords and keywords without a value are refused too.
        if (!field || value.empty() || *field >= 0) return refused(damagedHeader(sourceName));
        long long parsed = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return refused(damagedHeader(sourceName));
            parsed = parsed * 10 + (c - '0');
            // The cap keeps the sum far from overflow and within an int. It lies above the real
            // limits, so a WIDTH of 70000 gets the size message below, while 2000000 counts as a
            // damaged header.
            if (parsed > (1 << 20)) return refused(damagedHeader(sourceName));
        }
        *field = static_cast<int>(parsed);
    }
    // The keywords may come in any order; one left at -1 never appeared.
    if (width < 0 || height < 0 || depth < 0 || maxval < 0) return refused(damagedHeader(sourceName));
    if (width > kLargestSide || height > kLargestSide) return refused("Unsupported PNM image size!\n");
    if (maxval == 0 || maxval > kLargestMaxval) return refused("Unsupported PNM maxval!\n");
    SourceCheck check;
    SourceLayout& layout = check.layout;
    const bool wide = maxval > kLargestByteMaxval;
    // Depth alone decides the channels, and maxval whether each sample takes one byte or two:
    // depth 4 with maxval 255 gives ThreeBytesAlpha, with 1023 RgbAlpha16.
    switch (depth) {
        case 1: layout.fields = wide ? PixelFields::Grey16 : PixelFields::Byte; break;
        case 2: layout.fields = wide ? PixelFields::GreyAlpha16 : PixelFields::TwoBytes; break;
        case 3: layout.fields = wide ? PixelFields::Rgb16 : PixelFields::ThreeBytes; break;
        case 4: layout.fields = wide ? PixelFields::RgbAlpha16 : PixelFields::ThreeBytesAlpha; break;
        default: return refused("Unsupported PAM depth!\n");
    }
    layout.family = SourceFamily::Pam;
    layout.width = width;
    layout.height = height;
    return placed(std::move(check), at, sourceLength, sourceName);
}

}  // namespace

bool isNetpbm(const unsigned char* head, std::size_t available) {
    return available >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6' || head[1] == '7');
}

SourceCheck checkNetpbm(const unsigned char* head, std::size_t available, std::uint64_t sourceLength,
                        const std::string& sourceName) {
    if (head[1] == '7') return checkArbitraryMap(head, available, sourceLength, sourceName);
    return checkPortableMap(head, available, sourceLength, sourceName);
}

}  // namespace plux
