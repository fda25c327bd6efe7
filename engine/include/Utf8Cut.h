#pragma once

#include <cstddef>
#include <string>

// The longest prefix of `text` of at most `bytes` bytes that ends between
// UTF-8 characters: names and titles cut to a limit stay valid text.
std::string CutUtf8(const std::string& text, size_t bytes);
