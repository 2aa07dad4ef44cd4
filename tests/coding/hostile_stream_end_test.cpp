// A decoder that reads past the end of its file stops the run with the
// file's read error at once: a whole stream never makes it read there, and a
// cut or forged one would otherwise decode zero bytes for as long as its
// header says.
#include <gtest/gtest.h>

#include <cstdint>

#include "coding/arith.h"
#include "fileio/errors.h"
#include "tests/coding/memory_byte_file.h"

namespace plux::testing {
namespace {

using MemoryCoder = BasicArithCoder<MemoryByteFile>;

TEST(DecoderAtTheEndOfTheFile, AFailedReadEndsTheRunWithItsCode) {
    for (int code : {-6, -2}) {
        MemoryByteFile file;
        file.bytes.assign(8, 0x5A);
        MemoryCoder coder;
        ASSERT_EQ(coder.initDecoder(&file), 0);
        file.status = code;  // the next word could not be read
        int decoded = 0;
        try {
            // Each even bit halves the range, so a byte is read within 17 bits.
            for (; decoded < 64; ++decoded) coder.decodeEvenBit();
            ADD_FAILURE() << "decoded on after a failed read";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.code, code);
        }
        EXPECT_LE(decoded, 17);
    }
}

TEST(DecoderAtTheEndOfTheFile, AWholeStreamIsDecodedWithoutReadingPastIt) {
    MemoryByteFile file;
    MemoryCoder encoder;
    encoder.initEncoder(&file);
    for (int i = 0; i < 1000; ++i) encoder.encodeBinary(i % 3 == 0, 5, 2);
    ASSERT_EQ(encoder.finish(), 0);

    MemoryCoder decoder;
    ASSERT_EQ(decoder.initDecoder(&file), 0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(decoder.decodeBinary(5, 2), i % 3 == 0 ? 1 : 0) << i;
    EXPECT_EQ(file.readsPastEnd, 0u);
}

}  // namespace
}  // namespace plux::testing
