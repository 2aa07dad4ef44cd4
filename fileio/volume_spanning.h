// Volume names and the numbered console messages shown while a compressed
// file is spread over several volumes.
#pragma once

#include <string>
#include <string_view>

#include "fileio/host.h"

namespace plux {

// `name` with its extension (the part from the last '.' of its file-name part,
// after the last '/', '\\' or ':') replaced by ".qNN" for n up to 99 and by
// ".NNN" (at least three digits) from 100 on; without an extension the suffix
// is appended.
std::string volumeName(const std::string& name, int n);

// Console messages 1..7, expanded with the console slots (a set apart from the
// error slots). An unknown number gives "".
void setMessageArg(int slot, std::string_view text);
void setMessageArgNumber(int slot, int n);
std::string messageText(int k);
// Prints message k and a newline on standard output (nothing for an unknown k).
void showMessage(Host& host, int k);
// A prompt that waits for a key: on the console, where the bar is drawn and
// the answer is typed, on a line of its own; without a console, on standard
// error, since nobody can answer and the run fails after it.
void showPrompt(Host& host, int k);

}  // namespace plux
