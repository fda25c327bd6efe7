#pragma once

// The fields of a line of the tool's listing, a manifest or a message.

#include <sstream>
#include <string>
#include <vector>

namespace harbex::test {

// The non-empty pieces of `text` between `separator`s.
inline std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, separator);) {
        if (!piece.empty())
            pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace harbex::test
