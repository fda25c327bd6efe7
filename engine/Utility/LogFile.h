#pragma once

#include <cstdio>
#include <string>

// The engine log lives in the user's state folder, never beside the
// program: $XDG_STATE_HOME/harbex (when absolute), else
// $HOME/.local/state/harbex; empty when neither is known.
std::string LogStateFolder();

// The log file in the state folder; empty when there is none.
std::string LogFilePath();
// The log's one older file, which a full log becomes.
std::string OlderLogFilePath(const std::string& logPath);

// A full log is set aside as the older file and a new one begun, so the two
// together never hold much more than twice this.
constexpr long kMaxLogFileBytes = 4L << 20;

// Opens the log file for appending, creating the state folder when missing.
// Null when it cannot be opened; `openedPath` receives the file's path.
FILE* OpenLogFile(std::string* openedPath = nullptr);
