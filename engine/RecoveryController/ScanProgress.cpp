/*
 * Passes progress records on to the caller's sink and remembers whether the last record was a
 * finished one. When the volume does not start at sector 0, it shifts the sector numbers in a
 * record's text by that origin.
 */
#include "ScanProgress.h"

#include <cstring>
#include <string>

#include "SectorRunWords.h"

int CScanProgress::UpdateProgress(_PROGRESS_INFO* info) {
    if (info == nullptr)
        return 0;
    // Every record sets this flag, so a running record sent after a finished one clears it.
    finished_ = info->state == PROGRESS_STATE_FINISHED;
    if (sectorOrigin_ == 0 || info->text[0] == '\0')
        return sink_->UpdateProgress(info);
    _PROGRESS_INFO moved = *info;
    const std::string text = WithSectorsFrom(info->text, sectorOrigin_);
    // A shifted text longer than the buffer is cut and always null-terminated.
    std::strncpy(moved.text, text.c_str(), sizeof(moved.text) - 1);
    moved.text[sizeof(moved.text) - 1] = '\0';
    return sink_->UpdateProgress(&moved);
}

void CScanProgress::Report(PROGRESS_STATE state, uint64_t total, uint64_t done,
                           RESULT_CODE result) {
    _PROGRESS_INFO info{};
    info.state = state;
    info.total = total;
    info.done = done;
    info.result = result;
    UpdateProgress(&info);
}

void CScanProgress::FinishUnlessFinished(RESULT_CODE result) {
    if (!finished_)
        Report(PROGRESS_STATE_FINISHED, 1, 1, result);
}
