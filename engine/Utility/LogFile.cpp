#include "LogFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kLogFileName = "/sMAC_Harbex.log";

bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

std::string LogStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/harbex";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/harbex";
    return std::string();
}

std::string LogFilePath() {
    const std::string folder = LogStateFolder();
    return folder.empty() ? folder : folder + kLogFileName;
}

std::string OlderLogFilePath(const std::string& logPath) {
    return logPath + ".1";
}

FILE* OpenLogFile(std::string* openedPath) {
    const std::string path = LogFilePath();
    if (path.empty() || !MakeFolders(LogStateFolder()))
        return nullptr;
    FILE* file = std::fopen(path.c_str(), "ae");
    if (file && openedPath)
        *openedPath = path;
    return file;
}
