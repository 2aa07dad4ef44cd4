// The shape of image/ that keeps it readable: files short enough to read
// whole, includes at most six levels deep, and the decoder's files free of
// the encoder's headers (encoder files are named enc_* or *_encoder.*).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plux {
namespace {

constexpr int kMaxLines = 400;
constexpr int kMaxIncludeDepth = 6;  // a file and the image/ headers below it

struct SourceFile {
    int lines = 0;
    std::vector<std::string> includes;  // image/ headers, by file name
};

// The image/ header that a line includes, or "" (the sources spell every
// include as #include "image/name").
std::string includedImageHeader(const std::string& line) {
    const std::string directive = "#include \"image/";
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, directive.size(), directive) != 0) return "";
    const std::size_t name = start + directive.size();
    const std::size_t end = line.find('"', name);
    return end == std::string::npos ? "" : line.substr(name, end - name);
}

std::map<std::string, SourceFile> readImageSources() {
    std::map<std::string, SourceFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(PLUX_SOURCE_DIR) / "image")) {
        std::ifstream in(entry.path());
        SourceFile& file = files[entry.path().filename().string()];
        for (std::string line; std::getline(in, line); ++file.lines)
            if (const std::string header = includedImageHeader(line); !header.empty()) file.includes.push_back(header);
    }
    return files;
}

bool isEncoderFile(const std::string& name) {
    return name.rfind("enc_", 0) == 0 || name.find("_encoder.") != std::string::npos;
}

TEST(ImageSources, StayShortShallowAndDirectional) {
    const auto files = readImageSources();
    ASSERT_GT(files.size(), 10u);

    std::map<std::string, int> depths;
    const std::function<int(const std::string&)> depth = [&](const std::string& name) {
        if (auto known = depths.find(name); known != depths.end()) return known->second;
        depths[name] = 0;  // a cycle ends here (pragma once would cut it too)
        int below = 0;
        if (auto file = files.find(name); file != files.end())
            for (const std::string& header : file->second.includes) below = std::max(below, depth(header));
        return depths[name] = below + 1;
    };
    const std::function<void(const std::string&, std::set<std::string>&)> reach =
        [&](const std::string& name, std::set<std::string>& seen) {
            if (auto file = files.find(name); file != files.end())
                for (const std::string& header : file->second.includes)
                    if (seen.insert(header).second) reach(header, seen);
        };

    for (const auto& [name, file] : files) {
        EXPECT_LE(file.lines, kMaxLines) << name;
        EXPECT_LE(depth(name), kMaxIncludeDepth) << name;
        if (isEncoderFile(name)) continue;
        std::set<std::string> reached;
        reach(name, reached);
        for (const std::string& header : reached) EXPECT_FALSE(isEncoderFile(header)) << name << " reaches " << header;
    }
}


// The codec object keeps its members to its own file: the band and plane
// coders take the parts of its state as parameters instead of being its
// member functions spread over the codec's files.
TEST(ImageSources, OnlyImageCompDefinesImageCompMembers) {
    int definingFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(PLUX_SOURCE_DIR) / "image")) {
        std::ifstream in(entry.path());
        const std::string name = entry.path().filename().string();
        bool defines = false;
        // A definition starts its line; a use of a constant is indented.
        for (std::string line; std::getline(in, line);)
            defines = defines || (!line.empty() && line[0] != ' ' && line.find("ImageComp::") != std::string::npos);
        if (!defines) continue;
        ++definingFiles;
        EXPECT_EQ(name, "image_comp.cpp") << name << " defines a member of ImageComp";
    }
    EXPECT_EQ(definingFiles, 1);
}

}  // namespace
}  // namespace plux
