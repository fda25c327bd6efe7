#pragma once

// Names of recovered files and folders: a name as a volume stored it made
// into one that a Linux folder takes, and a free name where it is taken.
// Shared by every copy-out, so the same file gets the same name whoever
// copies it.

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>

// Longest file or folder name Linux file systems take, in bytes.
inline constexpr size_t kMostNameBytes = NAME_MAX;

// A stored name as one path component: "/" becomes "_", and "", "." and ".."
// get a "_" in front. Its length is left as it is.
std::string SingleComponentName(const char* name);

// Whether anything has `path`: a file, a folder, or a link, even one that
// leads nowhere.
bool PathTaken(const std::filesystem::path& path);

// SingleComponentName, with a name longer than kMostNameBytes bytes cut on a
// UTF-8 character boundary, keeping its extension.
std::string SafeFileName(const char* name);

// `target` when nothing takes it, else the first of "name_0001.ext",
// "name_0002.ext" ... beside it that nothing takes, its name shortened to fit
// kMostNameBytes; empty when every candidate is taken.
std::filesystem::path FreeFileName(const std::filesystem::path& target);
