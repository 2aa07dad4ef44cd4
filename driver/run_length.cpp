#include "driver/run_length.h"

namespace plux {

int packetRuleCount(PixelEncoding encoding) { return encoding == PixelEncoding::Raw ? 0 : 4; }
int largestPacketToken(PixelEncoding encoding) { return encoding == PixelEncoding::SunRuns ? 256 : 255; }

std::string scanTargaPixels(SourceReader&, SourceLayout&, const std::string&) { return "Unsupported TGA type!\n"; }
std::string scanSunPixels(Host&, SourceReader&, SourceLayout&, const std::string&) {
    return "Unsupported RAS encoding!\n";
}
std::unique_ptr<RunLengthReader> makeRunLengthReader(SourceReader&, const SourceLayout&) { return nullptr; }
std::unique_ptr<RunLengthWriter> makeRunLengthWriter(ImageWriter&, const SourceLayout&) { return nullptr; }

}  // namespace plux
