// What a refused source looks like: the kinds of file people most often
// give a compressor by mistake, told apart by their first bytes, so the
// refusal can say what the file is and what plux reads instead.
#pragma once

#include <cstddef>
#include <string>

namespace plux {

// The line that follows a refusal of the source (with its newline), or ""
// when the first bytes match no kind known here.
std::string refusedFileHint(const unsigned char* head, std::size_t available);

}  // namespace plux
