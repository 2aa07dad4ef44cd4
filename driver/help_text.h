// The texts of --help and --version. docs/plux.1 says the same at length.
#pragma once

#include <string>

namespace plux {

std::string helpText();
std::string versionText();

}  // namespace plux
