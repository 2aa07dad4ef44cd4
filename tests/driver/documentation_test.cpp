// --help, README and the manual page name the same commands and options and
// the same exit statuses, so none of them falls behind the program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "driver/help_text.h"

namespace plux {
namespace {

std::string readSource(const std::string& name) {
    std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manual page as text: escaped hyphens plain, font changes and the
// macro names that start a line dropped.
std::string manualText() {
    const std::string page = readSource("docs/plux.1");
    std::string text;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (page.compare(i, 2, "\\f") == 0 && i + 2 < page.size()) {
            i += 2;
        } else if (page[i] == '.' && (i == 0 || page[i - 1] == '\n')) {
            while (i + 1 < page.size() && page[i + 1] >= 'A' && page[i + 1] <= 'Z') ++i;
            if (i + 1 < page.size() && page[i + 1] == ' ') ++i;
        } else {
            text += page[i];
        }
    }
    return text;
}

TEST(Documentation, HelpReadmeAndManualPageNameTheSameOptionsAndStatuses) {
    const std::string help = helpText(), readme = readSource("README.md"), manual = manualText();
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    for (const char* word : {"-q", "--quiet", "-j N", "--threads N", "--effort N", "--help", "--version", "--",
                             "cx", "cz", "255", "254", "253", "251", "250", "ERROR 301"}) {
        EXPECT_NE(help.find(word), std::string::npos) << "--help lacks " << word;
        EXPECT_NE(readme.find(word), std::string::npos) << "README lacks " << word;
        EXPECT_NE(manual.find(word), std::string::npos) << "plux.1 lacks " << word;
    }
}

}  // namespace
}  // namespace plux
