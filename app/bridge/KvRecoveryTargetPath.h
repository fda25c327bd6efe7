#pragma once

#include <filesystem>
#include <string>

class IFileNode;

// Where a found file is copied under `destination` (a folder, ending in
// "/"): the output folder of its searcher type in this recovery, then its
// path inside its volume, each name made one safe component (SafeFileName),
// with "_0001", "_0002" ... before the extension when the name is taken
// (FreeFileName). Makes the folders on the way. Empty when the node is hidden or has no searcher
// type, when a folder cannot be made, or when the target would not lie inside the destination. A
// folder node is made as a folder and gives empty as well.
std::string CreateRecoveryFilePathByNode(IFileNode* node, const std::string& destination);

// The node's path inside its volume, its names made safe as above and joined
// by "/", the volume's name first; empty for a node in a loop of parent links.
std::string NodePathInVolume(IFileNode* node);

// True when `path` lies below `folder` once links and "." or ".." are resolved.
bool IsPathInside(const std::filesystem::path& folder, const std::filesystem::path& path);
