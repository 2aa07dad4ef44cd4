/*
 * Checks, decodes and rebuilds a byte stream in which 0x80 escapes runs, so that a source's exact
 * choice of tokens can be restored from its raster bytes. scanSunRuns walks the stream once,
 * compares the tokens with what predictSunToken gives for the same bytes, and leaves the
 * disagreements in the script as exceptions. SunRunDecoder then hands out the raster bytes in
 * pieces of whatever size the caller asks for. SunRunEncoder takes those bytes back through write
 * and finish, follows the rule, and departs from it where the script has an exception. Scan and
 * encoder must number tokens alike and use the same prediction, or the exceptions land on the
 * wrong tokens.
 */
#include "driver/sun_runs.h"

#include <algorithm>
#include <cstring>

#include "driver/byte_sink.h"
#include "driver/image_stream.h"
#include "driver/rule_tally.h"

namespace plux {

namespace {

constexpr unsigned char kEscape = 0x80;
constexpr std::size_t kLongestRun = 256;
constexpr std::size_t kWindowBytes = 16384;
constexpr std::size_t kOutputBytes = 1 << 16;

// The fewest stream bytes that `bytes` raster bytes can take: runs of 256 in
// three bytes each (rounded down, so never more than the true fewest).
std::uint64_t shortestStream(std::uint64_t bytes) {
    // 300 bytes give 3 for the full run of 256 and (44 * 3 + 255) / 256 = 1 for the other 44, so
    // 4, although a real stream needs 6. Any length above zero gives at least 1.
    return bytes / kLongestRun * 3 + ((bytes % kLongestRun) * 3 + kLongestRun - 1) / kLongestRun;
}

// Counts the first byte without a test, so the caller must have at least one byte there; the
// result is at least 1 and otherwise stops at `cap`.
std::size_t runLength(const unsigned char* bytes, std::size_t cap) {
    std::size_t length = 1;
    while (length < cap && bytes[length] == bytes[0]) ++length;
    return length;
}

// Raster bytes a token stands for.
std::size_t tokenBytes(std::uint32_t token) { return token == kSunLiteralToken ? 1 : token + 1; }

struct PendingToken {
    std::uint64_t start;
    std::uint32_t token;
};

std::string endsInside(const std::string& name) {
    return "ERROR: Input file " + name + " ends inside its run-length pixel data.\n";
}
std::string runsPast(const std::string& name) {
    return "ERROR: Input file " + name + " has a run-length packet that runs past the end of its image.\n";
}

}  // namespace

// The token is the run length less one, as the count byte stores it. Two bytes 41 41 stay
// literals, since a run would take three stream bytes for them, while 80 80 gives token 1 (80 01
// 80), three bytes instead of the four of two single escapes.
std::uint32_t predictSunToken(const unsigned char* bytes, std::uint64_t left) {
    const std::size_t run = runLength(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(left, kLongestRun)));
    // Three equal bytes make a run; so do two of 0x80, which alone takes two
    // stream bytes anyway.
    if (bytes[0] == kEscape) return static_cast<std::uint32_t>(run - 1);
    return run >= 3 ? static_cast<std::uint32_t>(run - 1) : kSunLiteralToken;
}

// The outputs are set only once the whole stream has been decoded; a refusal returns early and
// leaves `script` and `encodedLength` as they were. Tokens wait in `pending` until enough bytes
// after them are known, and `window` keeps the raster bytes those waiting tokens still need.
std::string scanSunRuns(SourceReader& source, std::uint64_t decodedLength, const std::string& sourceName,
                        PacketScript& script, std::uint64_t& encodedLength) {
    PacketInput input(source, true);
    RuleTally tally(kSunRuleCount);
    std::vector<unsigned char> window(kWindowBytes);
    std::uint64_t windowStart = 0;
    std::vector<PendingToken> pending;
    std::size_t pendingFirst = 0;
    // Number in the stream of the token at pending[pendingFirst]. It must advance by one for each
    // token settled, here or in the sweep below, because the encoder finds its exceptions by this
    // number.
    std::uint64_t tokenIndex = 0;
    std::uint64_t decoded = 0;

    // Settles waiting tokens in stream order and stops at the first that needs more bytes. A run
    // of 5 (token 4) needs 6 bytes, to see whether the rule would have made it longer; token 255
    // needs just its own 256, as no run is longer. At the end of the data nothing waits any more.
    auto predictReady = [&] {
        while (pendingFirst < pending.size()) {
            const PendingToken& next = pending[pendingFirst];
            // Whether the rule agrees is known once the byte after the token's
            // bytes is (a literal: the two after it), or 256 bytes are.
            const std::uint64_t needed =
                next.token == kSunLiteralToken ? 3 : std::min<std::uint64_t>(next.token + 2, kLongestRun);
            if (decoded - next.start < needed && decoded < decodedLength) break;
            const std::uint32_t predicted =
                predictSunToken(window.data() + (next.start - windowStart), decodedLength - next.start);
            // The last argument is a mask of the rules that missed; there is one rule here, so bit
            // 0.
            if (predicted != next.token) tally.miss(tokenIndex, next.token, 1);
            ++tokenIndex;
            ++pendingFirst;
        }
        // Settled tokens are erased from the front in batches, so the vector does not grow with
        // the image and the remaining tokens are not shifted for each one settled.
        if (pendingFirst >= 4096) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingFirst));
            pendingFirst = 0;
        }
    };

    while (decoded < decodedLength) {
        const std::uint64_t left = decodedLength - decoded;
        if (!input.fill(1, shortestStream(left))) return endsInside(sourceName);
        if (*input.cursor() != kEscape) {
            // A stretch of literals goes into the window at once; once what
            // waits before it is settled, all its literals but the last two
            // (which wait for the bytes after them) are predicted in one sweep.
            const std::uint64_t keep = pendingFirst < pending.size() ? pending[pendingFirst].start : decoded;
            std::memmove(window.data(), window.data() + (keep - windowStart), decoded - keep);
            windowStart = keep;
            const std::size_t room = window.size() - static_cast<std::size_t>(decoded - windowStart);
            // The stretch must not pass the end of the raster data, the bytes already in the
            // input, or the room in the window; a longer one is continued by the next turn of the
            // loop.
            const std::size_t most = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::min<std::uint64_t>(left, input.available()), room));
            const void* escape = std::memchr(input.cursor(), kEscape, most);
            const std::size_t length =
                escape ? static_cast<std::size_t>(static_cast<const unsigned char*>(escape) - input.cursor()) : most;
            // Three bytes are the least for which the sweep has a literal with two bytes after it.
            // Shorter stretches go through the single-token path below.
            if (length >= 3) {
                const std::uint64_t first = decoded;
                unsigned char* stretch = window.data() + (first - windowStart);
                std::memcpy(stretch, input.cursor(), length);
                input.advance(length);
                decoded += length;
                // Settles what waited before the stretch. A literal needs two bytes after it and a
                // run one, and the stretch brings at least three, so `tokenIndex` then stands at
                // the stretch's first literal.
                predictReady();
                std::size_t swept = 0;
                if (pendingFirst == pending.size()) {
                    // For a stretch of 10, literals 0 to 7 are tested here and 8 and 9 are left to
                    // wait. No byte of the stretch is 0x80, so the rule disagrees just where three
                    // equal bytes start.
                    swept = length - 2;
                    for (std::size_t i = 0; i < swept; ++i)
                        if (stretch[i] == stretch[i + 1] && stretch[i] == stretch[i + 2])
                            tally.miss(tokenIndex + i, kSunLiteralToken, 1);
                    tokenIndex += swept;
                }
                for (std::size_t i = swept; i < length; ++i) pending.push_back({first + i, kSunLiteralToken});
                // When the stretch ends the raster data, its last two literals have nothing more
                // to wait for and are settled here.
                predictReady();
                continue;
            }
        }
        std::uint32_t token = kSunLiteralToken;
        unsigned char value = *input.cursor();
        std::size_t streamBytes = 1;
        if (value == kEscape) {
            if (!input.fill(2, 2)) return endsInside(sourceName);
            // A count byte of 0 leaves `value` at 0x80 and the token at two stream bytes: it
            // stands for one raster byte 0x80 and no value byte follows.
            token = input.cursor()[1];
            streamBytes = 2;
            if (token > 0) {
                // Tested before the next line, whose unsigned subtraction would wrap round for a
                // run longer than what is left.
                if (tokenBytes(token) > left) return runsPast(sourceName);
                if (!input.fill(3, 3 + shortestStream(left - tokenBytes(token)))) return endsInside(sourceName);
                value = input.cursor()[2];
                streamBytes = 3;
            }
        }
        const std::size_t count = tokenBytes(token);
        // Moves the window only when the token does not fit. What waits is under 256 bytes and a
        // token adds at most 256, so there is room after the move.
        if (decoded - windowStart + count > window.size()) {
            const std::uint64_t keep = pendingFirst < pending.size() ? pending[pendingFirst].start : decoded;
            std::memmove(window.data(), window.data() + (keep - windowStart), decoded - keep);
            windowStart = keep;
        }
        std::memset(window.data() + (decoded - windowStart), value, count);
        input.advance(streamBytes);
        pending.push_back({decoded, token});
        decoded += count;
        predictReady();
    }
    // The loop ends with all the data decoded, which lets predictReady settle the last tokens, so
    // the tally has seen the whole stream before the script is taken from it.
    script = tally.bestScript();
    encodedLength = input.consumed();
    return "";
}

SunRunDecoder::SunRunDecoder(SourceReader& source, std::uint64_t decodedLength)
    : input(source, false), undecoded(decodedLength) {}

// Reads one token and leaves its byte in `runByte` and its copies in `runLeft`. The cursor moves 3
// bytes for 80 04 41 (five copies of 41), 2 for 80 00 and 1 for a literal. `read` calls it with
// `runLeft` at 0 and raster bytes still to come.
void SunRunDecoder::startToken() {
    input.fill(1, shortestStream(undecoded));
    runByte = *input.cursor();
    std::size_t count = 1;
    if (runByte == kEscape) {
        input.fill(2, 2);
        const unsigned countByte = input.cursor()[1];
        if (countByte > 0) {
            count = countByte + 1;
            // The count is limited to what is left, so that a run past the end does not make the
            // subtraction wrap round.
            input.fill(3, 3 + shortestStream(undecoded - std::min<std::uint64_t>(count, undecoded)));
            runByte = input.cursor()[2];
            input.advance(1);
        }
        input.advance(1);
    }
    input.advance(1);
    // A run past the end (only if the file changed since the first pass) is
    // cut at the end.
    runLeft = static_cast<std::size_t>(std::min<std::uint64_t>(count, undecoded));
    undecoded -= runLeft;
}

// A run may be split over calls: `runLeft` and `runByte` carry the rest of it to the next one.
// Since `undecoded` already excludes a started run, the end is reached only when both counts are
// 0.
void SunRunDecoder::read(unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        if (runLeft == 0) {
            if (undecoded == 0) {  // asked past the end: nothing to give
                std::memset(bytes, 0, count);
                return;
            }
            // Literal bytes, the common case, are copied as one block.
            input.fill(1, shortestStream(undecoded));
            const std::size_t most = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::min<std::uint64_t>(count, undecoded), input.available()));
            const void* escape = std::memchr(input.cursor(), kEscape, most);
            const std::size_t literals =
                escape ? static_cast<std::size_t>(static_cast<const unsigned char*>(escape) - input.cursor()) : most;
            if (literals > 0) {
                std::memcpy(bytes, input.cursor(), literals);
                input.advance(literals);
                undecoded -= literals;
                bytes += literals;
                count -= literals;
                continue;
            }
            startToken();
        }
        const std::size_t run = std::min(runLeft, count);
        std::memset(bytes, runByte, run);
        bytes += run;
        count -= run;
        runLeft -= run;
    }
}

// Sink and script are held by reference and must outlive the encoder. A rule number outside the
// known ones sets `failed` at once, so that write and finish both refuse.
SunRunEncoder::SunRunEncoder(ByteSink& sink, std::uint64_t decodedLength, const PacketScript& script)
    : sink(sink), decodedLength(decodedLength), script(script), window(kWindowBytes), output(kOutputBytes) {
    failed = script.rule < 0 || script.rule >= kSunRuleCount;
}

bool SunRunEncoder::write(const unsigned char* bytes, std::size_t count) {
    // `received` does not pass `decodedLength`, so the subtraction cannot wrap round. A failure is
    // lasting: later calls refuse too.
    if (failed || count > decodedLength - received) return failed = true, false;
    while (count > 0) {
        // The window is full, so the packed bytes are dropped. Before the data is complete, pack
        // leaves fewer than 256 bytes unpacked, so the move makes room and the loop goes on.
        if (received - windowStart == kWindowBytes) {
            std::memmove(window.data(), window.data() + (packed - windowStart), received - packed);
            windowStart = packed;
        }
        const std::size_t take = std::min<std::size_t>(count, kWindowBytes - (received - windowStart));
        std::memcpy(window.data() + (received - windowStart), bytes, take);
        received += take;
        bytes += take;
        count -= take;
        if (!pack(false)) return false;
    }
    return true;
}

// Exceptions left over mean that the script does not belong to these bytes, so that is a failure
// too. Output flushed earlier has already gone to the sink by then; the caller must heed the
// result.
bool SunRunEncoder::finish() {
    if (failed || received != decodedLength || !pack(true) || nextException != script.exceptions.size())
        return failed = true, false;
    flushOutput();
    return true;
}

bool SunRunEncoder::pack(bool allReceived) {
    const bool complete = allReceived || received == decodedLength;
    // A token can cover 256 bytes, so until the data is complete one is chosen only with that many
    // in hand. Near the end the rule sees the true number of bytes left instead.
    while (packed < received && (complete || received - packed >= kLongestRun)) {
        // packLiterals takes the plain stretch; where it takes nothing, packOne handles the run,
        // the 0x80, the exception or one of the last two bytes. Either way at least one byte is
        // packed, so the loop ends.
        if (packLiterals() == 0 && !packOne()) return failed = true, false;
    }
    return true;
}

std::size_t SunRunEncoder::packLiterals() {
    // Literals up to the next exception, each known once the two bytes after
    // it are: a byte other than 0x80 that does not start three equal ones.
    const std::uint64_t exceptionAt = nextException < script.exceptions.size()
                                          ? script.exceptions[nextException].packet
                                          : ~std::uint64_t{0};
    const std::uint64_t held = received - packed;
    if (held < 3 || exceptionAt <= token) return 0;
    // A literal is one token and one byte, so the distance to the next exception in tokens also
    // limits the bytes. With 300 bytes held and an exception 40 tokens ahead, at most 40 are
    // taken.
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(held - 2, exceptionAt - token));
    const unsigned char* bytes = window.data() + (packed - windowStart);
    std::size_t count = 0;
    while (count < most && bytes[count] != kEscape &&
           !(bytes[count + 1] == bytes[count] && bytes[count + 2] == bytes[count]))
        ++count;
    for (std::size_t done = 0; done < count;) {
        if (outputUsed == output.size()) flushOutput();
        const std::size_t step = std::min(count - done, output.size() - outputUsed);
        std::memcpy(output.data() + outputUsed, bytes + done, step);
        outputUsed += step;
        done += step;
    }
    packed += count;
    token += count;
    return count;
}

bool SunRunEncoder::packOne() {
    const unsigned char* bytes = window.data() + (packed - windowStart);
    std::uint32_t chosen = 0;
    // Exceptions must be in ascending order: one whose number has already been passed is not
    // matched again, and finish then fails because it is unused.
    if (nextException < script.exceptions.size() && script.exceptions[nextException].packet == token) {
        chosen = script.exceptions[nextException++].token;
        if (chosen > kSunLiteralToken) return false;
        // A literal cannot be 0x80, and 80 00 stands only for 0x80.
        if (chosen == kSunLiteralToken ? bytes[0] == kEscape : chosen == 0 && bytes[0] != kEscape) return false;
        const std::size_t count = tokenBytes(chosen);
        // An exception can ask for a run only where the raster bytes hold that many equal ones
        // before the end; otherwise the stream would decode to something else.
        if (count > decodedLength - packed || runLength(bytes, count) != count) return false;
    } else {
        chosen = predictSunToken(bytes, decodedLength - packed);
    }
    // Three bytes is the longest token, so the branches below need no test of their own.
    if (outputUsed + 3 > output.size()) flushOutput();
    unsigned char* out = output.data() + outputUsed;
    if (chosen == kSunLiteralToken) {
        out[0] = bytes[0];
        outputUsed += 1;
    } else if (chosen == 0) {
        out[0] = kEscape;
        out[1] = 0;
        outputUsed += 2;
    } else {
        out[0] = kEscape;
        out[1] = static_cast<unsigned char>(chosen);
        out[2] = bytes[0];
        outputUsed += 3;
    }
    packed += tokenBytes(chosen);
    ++token;
    return true;
}

void SunRunEncoder::flushOutput() {
    if (outputUsed > 0) sink.write(output.data(), outputUsed);
    outputUsed = 0;
}

}  // namespace plux
