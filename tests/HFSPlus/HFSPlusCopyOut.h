#pragma once

// Copies out the files an HFS+ search found, as a recovery does, and tells for
// each whether it came whole, in part (with the reason) or not at all.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataRecovery.h"
#include "FileNode.h"
#include "FileReader.h"
#include "FileSystemSearcher.h"
#include "StorageDevice.h"
#include "TestSupport.h"

namespace harbex::test {

struct CopyOutcome {
    enum Kind { kWhole, kPartly, kNotWritten } kind = kNotWritten;
    std::string reason;  // of a copy not whole
    std::string sha256;  // of what was written
};

// Each found file (folders left out) by its name, which the fixtures keep
// unique: files whose folder was lost keep it.
inline std::map<std::string, CopyOutcome> CopyEveryFile(IFileSystemSearchController& searcher,
                                                        IStorageDevice& device,
                                                        const std::vector<IFileNode*>& nodes) {
    std::map<std::string, CopyOutcome> outcomes;
    std::unique_ptr<IDataRecovery, DataRecoveryRelease> recovery(CreateDataRecoveryObj());
    if (!recovery || IsFailure(recovery->Initialize(&searcher, &device)))
        return outcomes;
    TempDir folder;
    int made = 0;
    for (IFileNode* node : nodes) {
        if (node->IsDirectory())
            continue;
        // An empty file has nothing to copy: it is whole as it is listed.
        // A compressed one is as long as its data decodes to.
        if (node->GetFileSize() == 0 && !node->IsCompressed()) {
            outcomes[node->GetFileName()] = {CopyOutcome::kWhole, "", Sha256Of({})};
            continue;
        }
        const std::string path = (folder / std::to_string(made++)).string();
        if (IFileReader* reader = recovery->SetRecoverNode(node))
            reader->Release();
        const RESULT_CODE code = recovery->RecoverTo(path.c_str(), nullptr, 0);
        CopyOutcome outcome;
        if (IsSuccess(code))
            outcome.kind = CopyOutcome::kWhole;
        else if (ResultKindOf(code) == kResultShortRead)
            outcome.kind = CopyOutcome::kPartly;
        if (outcome.kind != CopyOutcome::kWhole)
            outcome.reason = recovery->GetLastFailureReason();
        if (outcome.kind != CopyOutcome::kNotWritten)
            outcome.sha256 = Sha256OfFile(path);
        outcomes[node->GetFileName()] = outcome;
    }
    return outcomes;
}

}  // namespace harbex::test
