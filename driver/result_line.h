// The lines a run prints about the image and the result.
#pragma once

#include <cstdint>
#include <string>

namespace plux {

std::string dimensionsLine(int width, int height);
// "\n\n<input> -> <coded> = <bits per byte>bpb\n"; sizes in 64 bits, since
// today's images and disks pass 4 GiB. `inputSize` is never 0: an empty
// source is refused before anything is coded.
std::string resultLine(std::uint64_t inputSize, std::uint64_t codedSize);

}  // namespace plux
