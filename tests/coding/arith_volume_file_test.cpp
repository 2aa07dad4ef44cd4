// The worked examples again, through the program's own buffered file on the
// in-memory host: the bytes that land in the file, and the decoder reading
// them back.
#include <gtest/gtest.h>

#include "coding/arith.h"
#include "fileio/volume_file.h"
#include "tests/coding/coder_steps.h"
#include "tests/coding/stream_examples.h"
#include "tests/support/fake_host.h"

namespace plux::testing {
namespace {

TEST(ArithCoderOnVolumeFile, WorkedExamplesLandInTheFileAndDecodeBack) {
    for (const StreamExample& example : streamExamples()) {
        SCOPED_TRACE(example.name);
        FakeHost host;
        {
            VolumeFile file(host);
            ASSERT_EQ(file.openWrite("out.plx"), 0);
            ArithCoder coder;
            ASSERT_EQ(coder.initEncoder(&file), 0);
            encodeSteps(coder, example.steps);
            ASSERT_EQ(coder.finish(), 0);
            file.volume = file.lastVolume = 0;  // as the driver does: this part is the last
            ASSERT_EQ(file.close(), 0);
        }
        ASSERT_EQ(host.files.count("out.plx"), 1u);
        const FakeHost::Bytes& written = host.files["out.plx"];
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), example.bytes);

        VolumeFile file(host);
        ASSERT_EQ(file.openRead("out.plx"), 0);
        ArithCoder coder;
        ASSERT_EQ(coder.initDecoder(&file), 0);
        decodeSteps(coder, example.steps);
        EXPECT_EQ(coder.finish(), 0);
        EXPECT_EQ(file.status, 0);
    }
}

}  // namespace
}  // namespace plux::testing
