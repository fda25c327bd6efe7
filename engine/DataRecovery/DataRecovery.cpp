#include "DataRecovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "CheckWorkers.h"
#include "CopiedFileDevice.h"
#include "CopyLosses.h"
#include "DestinationFile.h"
#include "EngineLog.h"
#include "FileNode.h"
#include "FileReader.h"
#include "FileSystemSearcher.h"
#include "FileTimeStamps.h"
#include "Locks.h"
#include "NodePartition.h"
#include "Progress.h"
#include "SearchedPartitionInfo.h"
#include "UsableProcessors.h"

#define LOG_FAILURE(function) CatchExeception::WriteLog("%s %d\r\n", function, __LINE__)

namespace {

constexpr int kAskedPartitions = 256;
// A searcher never has more partitions than a 16-bit partition index can tell apart.
constexpr int kMostPartitions = 0x10000;
constexpr uint32_t kPreviewBytes = 0x10000;
// A piece that cannot be written is tried this many times before the copy gives up.
constexpr int kWriteAttempts = 3;

RESULT_CODE Failure(uint16_t line, uint32_t kind) {
    return MakeFailure(kModuleDataRecovery, line, kind);
}

// Why a file was not copied whole, where the system gives no text of its own.
constexpr const char* kNoDestination = "no destination given";
constexpr const char* kNothingSelected = "no data to copy";
constexpr const char* kStopped = "stopped before the end";
constexpr const char* kCompressedInPart = "a compressed file is copied only whole";
constexpr const char* kNotDecoded = "could not be decoded";
constexpr const char* kNothingReadable = "could not be read from the source";

// A whole copy to be counted by its node's placement and, where that can
// tell, by its own content.
struct PlacedCopy {
    std::string path;
    int64_t written = 0;
    PlacementDoubt doubt = PlacementDoubt::kNone;
    bool deleted = false;
    std::string name;
    ContentCheck contentCheck = nullptr;
};

// Counts the `written` bytes of the whole copy by what the node's placement
// and, where it can tell, the copy's own content say.
void JudgePlacement(const PlacedCopy& placement, CopyLosses& losses);

// Whether the copy's content is checked to judge its placement: a guessed
// placement, a deleted file's whose clusters may hold another file now, or
// one whose clusters' use could not be read. A live file's bytes are its own
// whatever they hold.
bool ContentJudges(PlacementDoubt doubt, bool deleted, ContentCheck contentCheck) {
    const bool guessed = doubt == PlacementDoubt::kGuessed;
    const bool unchecked = doubt == PlacementDoubt::kUnchecked;
    const bool placed = doubt == PlacementDoubt::kNone && deleted;
    return contentCheck != nullptr && (guessed || unchecked || placed);
}

bool ContentJudges(const PlacedCopy& placement) {
    return ContentJudges(placement.doubt, placement.deleted, placement.contentCheck);
}

// Copies whose checks may wait, and the bytes of their content, for each
// thread that checks: the copying goes on while the checks of a run of
// deleted files are still at work, so that they go on while the next run of
// live files is copied; a stop waits for them all. The copies wait as files
// written (read back by their checks), not in memory. A folder of camera
// photos lists its deleted ones first: a run of a few hundred MB whose checks
// take several times its copying, and which the checks of a smaller run
// ahead leave to the copying thread while the live run after it leaves the
// checking threads idle.
constexpr size_t kCopiesInCheckPerThread = 64;
constexpr int64_t kBytesInCheckPerThread = 128 << 20;
// Copies whose content is to be checked are handed to the checking threads
// a run at a time, so that small files do not cost a thread hand-off each.
constexpr size_t kCopiesInHandOff = 16;
constexpr int64_t kBytesInHandOff = 1 << 20;
// ... or once this many copies were made since the first of them waits.
constexpr size_t kCopiesBeforeHandOff = 64;

class CDataRecovery : public IDataRecovery {
public:
    ~CDataRecovery() override {
        m_times.SetPendingFolder();
        if (m_pReader != nullptr)
            m_pReader->Release();
        FreePartitions();
    }

    RESULT_CODE Initialize(IFileSystemSearchController* searcher, IStorageDevice* device) override;
    RESULT_CODE Initialize(std::vector<CSearchedPartitionInfo*>& partitions,
                           IStorageDevice* device) override;
    IFileReader* SetRecoverNode(IFileNode* node) override;
    RESULT_CODE RecoverTo(const char* path, IProgress* progress, int size) override;
    uint32_t ReadSmallJPG(char* buffer, uint32_t capacity) override;
    void Release() override { delete this; }
    void RecoverBeside(const char* path, IProgress* progress, CopyFinished finished) override;
    void FinishCopies() override {
        FinishCopiesChecked(0, 0);
        m_times.SetPendingFolder();
    }
    void SetContentCheck(ContentCheck check) override {
        autolocker<mutex_locker> hold(m_lock);
        m_contentCheck = check;
    }
    std::vector<CSearchedPartitionInfo*>& GetSearchedPartition() override { return m_partitions; }
    std::string GetLastFailureReason() override {
        autolocker<mutex_locker> hold(m_lock);
        return m_failureReason;
    }
    int64_t GetLastLostBytes() override {
        autolocker<mutex_locker> hold(m_lock);
        return m_lostBytes;
    }
    bool GetLastLossUnmeasured() override {
        autolocker<mutex_locker> hold(m_lock);
        return m_lossUnmeasured;
    }

private:
    bool EnsurePieceBuffer();
    void FreePartitions();
    RESULT_CODE CopyPlain(const char* path, IProgress* progress, int size, _PROGRESS_INFO& info);
    RESULT_CODE DecodeCompressed(CCompressFileReader& reader, const char* path,
                                 IProgress* progress);
    // Gives the copy at `path` and the folders above it the node's times,
    // the copy's own unless it took them before it was closed.
    void RestoreTimes(const char* path, IFileNode* node);

    int32_t m_s32PieceSize = 0x400000;
    std::unique_ptr<char[]> m_pPiece;
    IFileReader* m_pReader = nullptr;
    std::vector<CSearchedPartitionInfo*> m_partitions;
    IStorageDevice* m_pDevice = nullptr;
    uint32_t m_u32Compressed = 0;
    IFileNode* m_pNode = nullptr;
    mutex_locker m_lock;
    bool m_bResident = false;  // the compressed file's data lie in its record
    // Where the current plain file's extents end and what of them is lost;
    // unmeasured (reaching the whole size) for data kept in a record.
    std::optional<ExtentReach> m_reach;
    std::string m_failureReason;    // of the last RecoverTo
    int64_t m_lostBytes = 0;        // of the last RecoverTo
    bool m_lossUnmeasured = false;  // of the last RecoverTo
    ContentCheck m_contentCheck = nullptr;
    CopyTimes m_times;
    // Of the last copy: whether it took its own times before it was closed,
    // and the file system it was made on.
    bool m_copyTimesSet = false;
    std::optional<dev_t> m_copyDevice;
    // Keeps the reason and the lost bytes of a copy in part.
    RESULT_CODE PartlyCopied(const CopyLosses& losses, uint16_t line);
    // RecoverTo, called locked.
    RESULT_CODE Recover(const char* path, IProgress* progress, int size);
    // Hands over the outcomes of the copies at the front whose checks have
    // answered, waiting for the oldest while more than `mostCopies` copies or
    // `mostBytes` bytes of content wait for their checks.
    void FinishCopiesChecked(size_t mostCopies, int64_t mostBytes);

    // A copy whose content is checked beside the next copies.
    struct CopyInCheck {
        std::shared_ptr<PlacedCopy> placement;  // null for a copy already counted
        std::shared_ptr<CopyLosses> losses;
        // Whose times the copy at `path` takes once checked; null for none.
        IFileNode* node = nullptr;
        std::string path;
        bool copyTimesSet = false;
        std::optional<dev_t> device;
        // Of content its check walks, up to one checking thread's share: a
        // larger copy (a movie) keeps one thread at work, and the copying
        // goes on beside it as far as the other threads' shares allow.
        int64_t checkedBytes = 0;
        bool checkHanded = true;  // false while its check waits in m_handOff
        CheckWorkers::Ticket check;
        CopyReport outcome;
        CopyFinished finished;
    };
    // Hands the checks gathered in m_handOff to the checking threads as one.
    void HandOffChecks();

    // Set while RecoverBeside copies: the copy's judging is left in
    // m_judgedLater, its times in m_timesLater, both unset.
    bool m_judgeLater = false;
    std::optional<PlacedCopy> m_judgedLater;
    bool m_timesLater = false;
    std::unique_ptr<CheckWorkers> m_checkers;
    std::deque<CopyInCheck> m_inCheck;  // in the order they were copied
    int64_t m_bytesInCheck = 0;         // the checkedBytes of m_inCheck
    // Copies in m_inCheck whose checks are not handed over yet, and their bytes.
    std::vector<CopyInCheck*> m_handOff;
    int64_t m_bytesInHandOff = 0;
    size_t m_copiesSinceHandOff = 0;  // made while m_handOff held a copy
};

bool CDataRecovery::EnsurePieceBuffer() {
    if (!m_pPiece)
        m_pPiece.reset(new (std::nothrow) char[m_s32PieceSize]);
    return m_pPiece != nullptr;
}

void CDataRecovery::FreePartitions() {
    for (CSearchedPartitionInfo* partition : m_partitions)
        delete partition;
    m_partitions.clear();
}

RESULT_CODE CDataRecovery::Initialize(IFileSystemSearchController* searcher,
                                      IStorageDevice* device) {
    autolocker<mutex_locker> hold(m_lock);
    if (searcher == nullptr || device == nullptr)
        return Failure(__LINE__, kResultBadArgument);
    FreePartitions();

    // The count first (with a null array): a searcher that answers 0 to a
    // short array would otherwise give nothing once it found more than fit.
    // One that cannot count gets the usual number of slots.
    const int reported = searcher->GetSearchedPartitionInfo(nullptr, 0);
    int capacity = std::clamp(reported, kAskedPartitions, kMostPartitions);
    std::vector<CSearchedPartitionInfo*> records(static_cast<size_t>(capacity), nullptr);
    int count = searcher->GetSearchedPartitionInfo(records.data(), capacity);
    if (count > capacity) {
        // Ask again with room for all of them; what the first answer held is dropped.
        for (CSearchedPartitionInfo*& record : records) {
            delete record;
            record = nullptr;
        }
        capacity = std::min(count, kMostPartitions);
        records.assign(static_cast<size_t>(capacity), nullptr);
        count = std::min(capacity, searcher->GetSearchedPartitionInfo(records.data(), capacity));
    }
    if (count <= 0) {
        for (CSearchedPartitionInfo* record : records)
            delete record;
        return Failure(__LINE__, kResultNoPartitionReported);
    }
    for (size_t i = static_cast<size_t>(count); i < records.size(); ++i)
        delete records[i];
    records.resize(static_cast<size_t>(count));

    m_partitions = std::move(records);
    m_pDevice = device;
    if (!EnsurePieceBuffer())
        return Failure(__LINE__, kResultOutOfMemory);
    if (m_partitions.size() >= 2)
        SortPartitionsByScore(m_partitions);
    return kResultSuccess;
}

RESULT_CODE CDataRecovery::Initialize(std::vector<CSearchedPartitionInfo*>& partitions,
                                      IStorageDevice* device) {
    autolocker<mutex_locker> hold(m_lock);
    if (device == nullptr)
        return Failure(__LINE__, kResultBadArgument);
    FreePartitions();
    for (const CSearchedPartitionInfo* saved : partitions) {
        if (saved == nullptr)
            continue;
        auto* copy = new (std::nothrow) CSearchedPartitionInfo(saved->sectorSize);
        if (copy == nullptr)
            return Failure(__LINE__, kResultOutOfMemory);
        *copy = *saved;
        m_partitions.push_back(copy);
    }
    m_pDevice = device;
    if (!EnsurePieceBuffer())
        return Failure(__LINE__, kResultOutOfMemory);
    return kResultSuccess;
}

IFileReader* CDataRecovery::SetRecoverNode(IFileNode* node) {
    autolocker<mutex_locker> hold(m_lock);
    if (node == nullptr || node->IsDirectory()) {
        LOG_FAILURE("SetRecoverNode");
        return nullptr;
    }
    if (m_partitions.empty()) {
        LOG_FAILURE("SetRecoverNode");
        return nullptr;
    }
    CSearchedPartitionInfo* partition = ChooseNodePartition(m_partitions, node);
    auto* fileNode = dynamic_cast<CFileNode*>(node);
    if (partition == nullptr || fileNode == nullptr) {
        LOG_FAILURE("SetRecoverNode");
        return nullptr;
    }

    IFileReader* reader = nullptr;
    uint32_t compressedFlag = 0;
    if (node->IsCompressed()) {
        reader = node->CreateCompressFileReader(partition);
        if (reader != nullptr && partition->fileSystemType == FILE_SYSTEM_NTFS) {
            auto* compressed = dynamic_cast<CCompressFileReader*>(reader);
            if (compressed != nullptr && compressed->Open(m_pDevice, fileNode, partition)) {
                compressedFlag = 1;
            } else {
                LOG_FAILURE("SetRecoverNode");
                reader->Release();
                reader = nullptr;
            }
        }
    } else {
        auto* plain = new (std::nothrow) CFileReader();
        if (plain != nullptr && !plain->Open(m_pDevice, fileNode, partition)) {
            LOG_FAILURE("SetRecoverNode");
            plain->Release();
            plain = nullptr;
        }
        reader = plain;
    }

    if (m_pReader != nullptr)
        m_pReader->Release();
    m_reach.reset();
    IDataRunList* runs = fileNode->GetDataRunList();
    const uint64_t clusterBytes = uint64_t{partition->sectorsPerCluster} * partition->sectorSize;
    // Extents of compressed data say nothing of where the decoded file ends.
    if (reader != nullptr && !node->IsCompressed() && runs != nullptr && !runs->IsResident() &&
        clusterBytes <= UINT32_MAX) {
        m_reach = MeasureExtents(*runs, static_cast<uint32_t>(clusterBytes),
                                 std::max<int64_t>(node->GetFileSize(), 0));
    }
    m_pReader = reader;
    m_u32Compressed = compressedFlag;
    m_pNode = reader != nullptr ? node : nullptr;
    if (reader == nullptr) {
        LOG_FAILURE("SetRecoverNode");
        return nullptr;
    }
    return reader->Clone();
}

RESULT_CODE CDataRecovery::RecoverTo(const char* path, IProgress* progress, int size) {
    autolocker<mutex_locker> hold(m_lock);
    return Recover(path, progress, size);
}

void CDataRecovery::RecoverBeside(const char* path, IProgress* progress, CopyFinished finished) {
    // The copies are checked on the processors the copying leaves: each check
    // walks its own copy with analysers of its own.
    if (!m_checkers)
        m_checkers = std::make_unique<CheckWorkers>(UsableProcessors() - 1);
    if (!m_checkers->HasThreads()) {
        IDataRecovery::RecoverBeside(path, progress, std::move(finished));
        return;
    }
    CopyInCheck copy;
    copy.finished = std::move(finished);
    bool checked = false;
    {
        autolocker<mutex_locker> hold(m_lock);
        m_judgeLater = true;
        const RESULT_CODE result = Recover(path, progress, 0);
        m_judgeLater = false;
        if (m_timesLater) {
            copy.node = m_pNode;
            copy.path = path;
            copy.copyTimesSet = m_copyTimesSet;
            copy.device = m_copyDevice;
            m_timesLater = false;
        }
        if (m_judgedLater) {
            copy.placement = std::make_shared<PlacedCopy>(std::move(*m_judgedLater));
            copy.losses = std::make_shared<CopyLosses>();
            m_judgedLater.reset();
            checked = ContentJudges(*copy.placement);
            // Without a look at the content the verdict is known at once.
            if (!checked)
                JudgePlacement(*copy.placement, *copy.losses);
        } else {
            copy.outcome = {result, m_failureReason, m_lostBytes, m_lossUnmeasured};
        }
    }
    if (checked) {
        copy.checkedBytes = std::min(copy.placement->written, kBytesInCheckPerThread);
        copy.checkHanded = false;
    }
    m_bytesInCheck += copy.checkedBytes;
    m_inCheck.push_back(std::move(copy));
    if (checked) {
        m_handOff.push_back(&m_inCheck.back());
        m_bytesInHandOff += m_inCheck.back().checkedBytes;
    }
    if (!m_handOff.empty() &&
        (m_handOff.size() >= kCopiesInHandOff || m_bytesInHandOff >= kBytesInHandOff ||
         ++m_copiesSinceHandOff >= kCopiesBeforeHandOff)) {
        HandOffChecks();
    }
    const size_t threads = m_checkers->Threads();
    FinishCopiesChecked(kCopiesInCheckPerThread * threads,
                        kBytesInCheckPerThread * static_cast<int64_t>(threads));
}

void CDataRecovery::HandOffChecks() {
    if (m_handOff.empty())
        return;
    std::vector<std::pair<std::shared_ptr<PlacedCopy>, std::shared_ptr<CopyLosses>>> checks;
    checks.reserve(m_handOff.size());
    for (const CopyInCheck* copy : m_handOff)
        checks.emplace_back(copy->placement, copy->losses);
    const CheckWorkers::Ticket ticket = m_checkers->Add([checks = std::move(checks)] {
        for (const auto& [placement, losses] : checks)
            JudgePlacement(*placement, *losses);
    });
    for (CopyInCheck* copy : m_handOff) {
        copy->check = ticket;
        copy->checkHanded = true;
    }
    m_handOff.clear();
    m_bytesInHandOff = 0;
    m_copiesSinceHandOff = 0;
}

void CDataRecovery::FinishCopiesChecked(size_t mostCopies, int64_t mostBytes) {
    while (!m_inCheck.empty()) {
        CopyInCheck& copy = m_inCheck.front();
        const bool withinBounds = m_inCheck.size() <= mostCopies && m_bytesInCheck <= mostBytes;
        if (!copy.checkHanded) {
            if (withinBounds)
                return;
            HandOffChecks();
        }
        if (copy.placement && withinBounds && !m_checkers->Done(copy.check))
            return;
        if (copy.placement)
            m_checkers->Wait(copy.check);
        // Read for its check, the copy takes its times now, after those
        // copied before it.
        if (copy.node != nullptr) {
            m_times.SetOnCopyAndFolders(copy.path.c_str(), copy.node, copy.copyTimesSet,
                                        copy.device, true);
        }
        if (copy.placement) {
            const CopyLosses& losses = *copy.losses;
            if (!losses.Text().empty()) {
                copy.outcome = {Failure(__LINE__, kResultShortRead), losses.Text(), losses.Total(),
                                losses.Unmeasured()};
            }
        }
        m_bytesInCheck -= copy.checkedBytes;
        CopyInCheck finished = std::move(copy);
        m_inCheck.pop_front();
        finished.finished(finished.outcome);
    }
}

RESULT_CODE CDataRecovery::Recover(const char* path, IProgress* progress, int size) {
    m_failureReason.clear();
    m_lostBytes = 0;
    m_lossUnmeasured = false;
    m_copyTimesSet = false;
    m_copyDevice.reset();
    _PROGRESS_INFO info{};
    info.state = PROGRESS_STATE_RUNNING;
    if (progress != nullptr)
        progress->UpdateProgress(&info);
    if (path == nullptr || size < 0) {
        LOG_FAILURE("RecoverTo");
        m_failureReason = kNoDestination;
        return Failure(__LINE__, kResultBadArgument);
    }
    if (m_pReader == nullptr) {
        // Nothing to copy: no empty file stands in for it.
        m_failureReason = kNothingSelected;
        return Failure(__LINE__, kResultNoFileSelected);
    }

    auto* compressed = dynamic_cast<CCompressFileReader*>(m_pReader);
    if (compressed != nullptr && m_u32Compressed != 0) {
        if (size != 0) {
            m_failureReason = kCompressedInPart;
            return Failure(__LINE__, kResultCannotCreateDestination);
        }
        const RESULT_CODE result = DecodeCompressed(*compressed, path, progress);
        if (!m_bResident) {
            if (IsSuccess(result) || ResultKindOf(result) == kResultShortRead)
                RestoreTimes(path, m_pNode);
            return result;
        }
    }
    const RESULT_CODE result = CopyPlain(path, progress, size, info);
    if (IsSuccess(result) || ResultKindOf(result) == kResultShortRead)
        RestoreTimes(path, m_pNode);
    return result;
}

RESULT_CODE CDataRecovery::DecodeCompressed(CCompressFileReader& reader, const char* path,
                                            IProgress* progress) {
    m_bResident = false;
    if (!reader.Recovery(path, progress, m_bResident)) {
        LOG_FAILURE("RecoverTo");
        m_failureReason =
            reader.OutputError() != 0 ? std::strerror(reader.OutputError()) : kNotDecoded;
        return Failure(__LINE__, kResultFailed);
    }
    if (m_bResident)
        return kResultSuccess;
    const CCompressFileReader::DecodeLosses& lost = reader.LastDecodeLosses();
    CopyLosses losses;
    losses.Add(CopyLosses::kOverwritten, lost.overwritten);
    losses.Add(CopyLosses::kUnreadable, lost.unreadable);
    losses.Add(CopyLosses::kUnlocated, lost.unlocated);
    if (m_pNode != nullptr)
        losses.AddDoubt(m_pNode->GetPlacementDoubt(), std::max<int64_t>(m_pNode->GetFileSize(), 1));
    if (!losses.Text().empty())
        return PartlyCopied(losses, __LINE__);
    return kResultSuccess;
}

RESULT_CODE CDataRecovery::PartlyCopied(const CopyLosses& losses, uint16_t line) {
    m_failureReason = losses.Text();
    m_lostBytes = losses.Total();
    m_lossUnmeasured = losses.Unmeasured();
    return Failure(line, kResultShortRead);
}

RESULT_CODE CDataRecovery::CopyPlain(const char* path, IProgress* progress, int size,
                                     _PROGRESS_INFO& info) {
    if (!EnsurePieceBuffer()) {
        m_failureReason = std::strerror(ENOMEM);
        return Failure(__LINE__, kResultOutOfMemory);
    }
    DestinationFile file;
    if (!file.Create(path)) {
        LOG_FAILURE("RecoverTo");
        m_failureReason = file.error();
        return Failure(__LINE__, kResultCannotCreateDestination);
    }
    const int64_t dataSize = std::max<int64_t>(m_pReader->GetDataSize(), 0);
    const int64_t total = size != 0 ? std::min<int64_t>(size, dataSize) : dataSize;
    // Nothing past the file's extents is read: the copy keeps the file's
    // length, with zeros from where they end.
    const int64_t end = m_reach ? std::min(total, m_reach->end) : total;
    CopyLosses losses;
    if (m_reach) {
        losses.Add(CopyLosses::kOverwritten, std::min(m_reach->overwritten, end));
        losses.Add(CopyLosses::kUnlocated, total - end);
        if (size == 0 && m_reach->unlocatedPastSize)
            losses.AddUnmeasured(CopyLosses::kUnlocated);
    }
    // A copy of all the data is still part of a file the node knows to be cut.
    if (size == 0 && m_pNode != nullptr && m_pNode->EndNotFound())
        losses.AddUnmeasured(CopyLosses::kEndNotFound);
    // So is one whose content does not check where its end was found.
    if (size == 0 && m_pNode != nullptr && m_pNode->ContentFails())
        losses.AddUnmeasured(CopyLosses::kContentFails);
    info.total = static_cast<uint64_t>(end);

    int64_t done = 0;
    int64_t unreadFrom = -1;  // where the current run of unreadable pieces began
    int unreadError = 0;
    const char* const function = __func__;
    auto noteUnreadRunEnd = [&] {
        // One line for a run of unreadable pieces, however long.
        if (unreadFrom >= 0) {
            // A device that fails without an errno gets no made-up reason.
            CatchExeception::WriteLog("%s:%d read[%s] failed from %lld to %lld%s%s\n", function,
                                      __LINE__, path, static_cast<long long>(unreadFrom),
                                      static_cast<long long>(done), unreadError ? " with " : "",
                                      unreadError ? strerror(unreadError) : "");
            unreadFrom = -1;
        }
    };
    int64_t unlocatedZeros = 0;  // zeros where no extent locates the bytes
    int failedWrites = 0;
    RESULT_CODE failure = kResultSuccess;
    while (done < end) {
        if (progress != nullptr && progress->Continued() == 0) {
            file.Fail(kStopped);
            failure = Failure(__LINE__, kResultStopped);
            break;
        }
        // A stretch no extent locates stays a hole, left at once however
        // long a damaged record makes it: the copy never walks it.
        const int64_t hole = m_reach ? m_reach->UnlocatedAt(done, end) : 0;
        if (hole >= m_s32PieceSize) {
            noteUnreadRunEnd();
            losses.Add(CopyLosses::kUnlocated, hole);
            unlocatedZeros += hole;
            done += hole;
            info.done = static_cast<uint64_t>(done);
            if (progress != nullptr)
                progress->UpdateProgress(&info);
            continue;
        }
        const int64_t piece = std::min<int64_t>(end - done, m_s32PieceSize);
        int error = 0;
        errno = 0;
        const int64_t unreadableBefore = m_pReader->UnreadableBytes();
        const int64_t overwrittenBefore = m_pReader->OverwrittenBytes();
        // The reader stops where no extent says where the bytes lie: those
        // stay zeros and the reading goes on past them. What else it does
        // not give could not be read.
        int64_t filled = 0;
        int64_t delivered = 0;
        int64_t unlocated = 0;
        while (filled < piece) {
            const uint32_t got = m_pReader->ReadData(done + filled, m_pPiece.get() + filled,
                                                     static_cast<uint32_t>(piece - filled), &error);
            filled += got;
            delivered += got;
            const int64_t gap =
                filled < piece && m_reach ? m_reach->UnlocatedAt(done + filled, done + piece) : 0;
            if (gap == 0)
                break;
            std::memset(m_pPiece.get() + filled, 0, static_cast<size_t>(gap));
            filled += gap;
            unlocated += gap;
        }
        const int64_t unread = piece - filled;
        // Sectors that could not be read arrive as zeros, counted by the reader.
        const int64_t unreadableZeros =
            delivered == 0 ? 0 : m_pReader->UnreadableBytes() - unreadableBefore;
        // So do the bytes of data newer data took, where the reader knows of them.
        const int64_t overwrittenZeros =
            delivered == 0 ? 0 : m_pReader->OverwrittenBytes() - overwrittenBefore;
        if (delivered == 0) {
            // The piece stays a hole of zeros, the copy goes on.
            if (unread == 0) {
                noteUnreadRunEnd();
            } else if (unreadFrom < 0) {
                unreadFrom = done;
                unreadError = errno;
            }
            losses.Add(CopyLosses::kUnreadable, unread);
            losses.Add(CopyLosses::kUnlocated, unlocated);
            unlocatedZeros += unlocated;
        } else {
            noteUnreadRunEnd();
            if (filled < piece)
                std::memset(m_pPiece.get() + filled, 0, static_cast<size_t>(piece - filled));
            if (!file.WriteAt(m_pPiece.get(), static_cast<size_t>(piece), done)) {
                CatchExeception::WriteLog("%s:%d write[%s] failed with %s\n", __func__, __LINE__,
                                          path, file.error().c_str());
                info.result = Failure(__LINE__, kResultWriteFailed);
                if (progress != nullptr)
                    progress->UpdateProgress(&info);
                if (++failedWrites >= kWriteAttempts) {
                    failure = info.result;
                    break;
                }
                continue;  // the same piece again, at the same offset
            }
            failedWrites = 0;
            losses.Add(CopyLosses::kUnreadable, unreadableZeros + unread);
            losses.Add(CopyLosses::kOverwritten, overwrittenZeros);
            losses.Add(CopyLosses::kUnlocated, unlocated);
            unlocatedZeros += unlocated;
        }
        done += piece;
        info.done = static_cast<uint64_t>(done);
        info.result = kResultSuccess;
        if (progress != nullptr)
            progress->UpdateProgress(&info);
    }
    noteUnreadRunEnd();
    // A copy that is not read back for a check of its content takes its
    // times before it is closed; one that is takes them once checked.
    const bool readBack =
        m_pNode != nullptr && size == 0 && losses.Text().empty() &&
        ContentJudges(m_pNode->GetPlacementDoubt(), m_pNode->IsDeleted() != 0, m_contentCheck);
    DestinationFile::BeforeClose setTimes;
    if (!readBack && m_pNode != nullptr) {
        setTimes = [this](int fd, dev_t device) {
            m_times.SetOnOpenCopy(fd, device, m_pNode);
            m_copyTimesSet = true;
        };
    }
    if (failure == kResultSuccess && !file.Finish(total, setTimes))
        failure = Failure(__LINE__, kResultWriteFailed);
    m_copyDevice = file.device();
    const int64_t zeros =
        losses.Of(CopyLosses::kOverwritten) + losses.Of(CopyLosses::kUnreadable) + unlocatedZeros;
    if (failure == kResultSuccess && total > 0 && zeros >= end) {
        // Zeros alone are no copy of the file.
        const bool onlyUnreadable =
            losses.Of(CopyLosses::kOverwritten) == 0 && losses.Of(CopyLosses::kUnreadable) > 0;
        file.Fail(onlyUnreadable ? kNothingReadable : losses.Text());
        failure = Failure(__LINE__, kResultFailed);
    }
    if (failure != kResultSuccess) {
        m_failureReason = file.error();
        file.Discard();
        return failure;
    }
    if (m_pNode != nullptr) {
        if (size == 0 && losses.Text().empty()) {
            PlacedCopy placement{path,
                                 end,
                                 m_pNode->GetPlacementDoubt(),
                                 m_pNode->IsDeleted() != 0,
                                 m_pNode->GetFileName() != nullptr ? m_pNode->GetFileName() : "",
                                 m_contentCheck};
            if (m_judgeLater) {
                m_judgedLater = std::move(placement);
                return kResultSuccess;
            }
            JudgePlacement(placement, losses);
        } else
            losses.AddDoubt(m_pNode->GetPlacementDoubt(), end - zeros);
    }
    if (!losses.Text().empty())
        return PartlyCopied(losses, __LINE__);
    return kResultSuccess;
}

void JudgePlacement(const PlacedCopy& placement, CopyLosses& losses) {
    const PlacementDoubt doubt = placement.doubt;
    const int64_t written = placement.written;
    const bool guessed = doubt == PlacementDoubt::kGuessed;
    const bool placed = doubt == PlacementDoubt::kNone && placement.deleted;
    CopiedFileDevice copy;
    if (!ContentJudges(placement) || !copy.OpenCopy(placement.path.c_str(), written)) {
        losses.AddDoubt(doubt, written);
        return;
    }
    const ContentVerdict verdict = placement.contentCheck(copy, written, placement.name.c_str());
    // Clusters whose use could not be read may hold newer data: only the
    // file's own format walked to its exact size settles that.
    if (doubt == PlacementDoubt::kUnchecked && verdict.kind != ContentVerdict::kProven)
        losses.AddDoubt(doubt, written);
    else if (guessed && verdict.kind == ContentVerdict::kNoCheck)
        losses.Add(CopyLosses::kUnconfirmed, written);
    else if (guessed && verdict.kind == ContentVerdict::kFails)
        losses.AddDoubt(doubt, written);
    // A copy that does not begin as every file of its named format does is
    // not the file from its first byte on.
    else if (placed && verdict.startsOtherwise)
        losses.AddContentFails(0, written);
    // A walk that measured nothing may not know this variant of the format:
    // only one that checked a part and then broke takes "whole" away.
    else if (placed && verdict.kind == ContentVerdict::kFails && verdict.brokenAt > 0)
        losses.AddContentFails(verdict.brokenAt, written - verdict.brokenAt);
}

void CDataRecovery::RestoreTimes(const char* path, IFileNode* node) {
    if (node == nullptr)
        return;
    // Beside the next copies, each copy takes its times once checked, in the
    // order they were made.
    if (m_judgeLater)
        m_timesLater = true;
    else
        m_times.SetOnCopyAndFolders(path, node, m_copyTimesSet, m_copyDevice);
}

uint32_t CDataRecovery::ReadSmallJPG(char* buffer, uint32_t capacity) {
    autolocker<mutex_locker> hold(m_lock);
    if (buffer == nullptr || capacity < kPreviewBytes || m_pReader == nullptr ||
        m_pReader->GetDataSize() < static_cast<int64_t>(kPreviewBytes) || !EnsurePieceBuffer()) {
        return 0;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(m_pPiece.get());
    auto* compressed = dynamic_cast<CCompressFileReader*>(m_pReader);
    if (compressed != nullptr && m_u32Compressed != 0) {
        std::memset(bytes, 0, kPreviewBytes);
        if (!compressed->Recovery(m_pPiece.get(), kPreviewBytes, nullptr))
            return 0;
    } else {
        int error = 0;
        const uint32_t got = m_pReader->ReadData(0, m_pPiece.get(), kPreviewBytes, &error);
        if (got == 0)
            return 0;
        std::memset(bytes + got, 0, kPreviewBytes - got);
    }

    int64_t start = -1;
    int64_t end = -1;
    for (uint32_t i = 4; i <= kPreviewBytes - 5;) {
        if (start < 0) {
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) {
                start = i;
                i += 2000;
                continue;
            }
        } else if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) {
            end = i + 4;
            break;
        }
        ++i;
    }
    if (start < 0 || end < 0)
        return 0;
    const int64_t length = end - start;
    if (length < 1 || length > 65535)
        return 0;
    std::memcpy(buffer, bytes + start, static_cast<size_t>(length));
    return static_cast<uint32_t>(length);
}

}  // namespace

IDataRecovery* CreateDataRecoveryObj() {
    return new (std::nothrow) CDataRecovery();
}
