#include <cstring>

#include "EngineLog.h"
#include "Progress.h"

void ReportScanNote(IProgress* sink, uint64_t total, uint64_t done, ScanNote kind,
                    const std::string& note) {
    CatchExeception::WriteLog("scan note: %s\n", note.c_str());
    if (sink == nullptr)
        return;
    _PROGRESS_INFO info{};
    info.state = PROGRESS_STATE_RUNNING;
    info.total = total;
    info.done = done;
    info.result = kind == ScanNote::kNotRead ? RESULT_CODE{kResultShortRead} : kResultSuccess;
    std::strncpy(info.text, note.c_str(), sizeof(info.text) - 1);
    sink->UpdateProgress(&info);
}
