#pragma once

// The layout images of tests/fixtures/raw and their manifests: which real
// file lies where in each image.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace harbex::test {

struct ManifestEntry {
    std::string type;
    int64_t start = 0;
    int64_t length = 0;
    std::string sha256;
    std::string state;
    std::string name;  // media images: how the carved name begins
};

struct Manifest {
    uint32_t sectorSize = 0;
    std::vector<ManifestEntry> entries;
};

inline Manifest ReadManifest(const std::string& name) {
    Manifest manifest;
    std::ifstream in(FixturePath("raw/" + name + ".manifest"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "#sector_size") {
            fields >> manifest.sectorSize;
        } else if (!first.empty() && first[0] != '#') {
            ManifestEntry entry;
            entry.type = first;
            fields >> entry.start >> entry.length >> entry.sha256 >> entry.state;
            std::getline(fields >> std::ws, entry.name);
            manifest.entries.push_back(entry);
        }
    }
    return manifest;
}

inline std::vector<uint8_t> LoadImage(const std::string& name, const TempDir& dir) {
    const auto image = dir / (name + ".img");
    if (!DecompressXz(FixturePath("raw/" + name + ".img.xz"), image))
        return {};
    return ReadFile(image);
}

// The bytes of the file of `type` laid at sector `start` of `image` (empty
// when the manifest lists none there).
inline std::vector<uint8_t> FileAt(const Manifest& manifest, const std::vector<uint8_t>& image,
                                   const std::string& type, int64_t start) {
    for (const ManifestEntry& entry : manifest.entries) {
        const uint64_t at = uint64_t(entry.start) * manifest.sectorSize;
        if (entry.type == type && entry.start == start && at + entry.length <= image.size())
            return std::vector<uint8_t>(image.begin() + at, image.begin() + at + entry.length);
    }
    return {};
}

}  // namespace harbex::test
