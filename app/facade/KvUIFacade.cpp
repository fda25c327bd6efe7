/*
 * Default facade that hands each call straight to the matching static KvUIController function,
 * while current() decides which facade object the windows actually talk to. A single
 * installed-facade slot is shared by current(), install() and reset(): when it is set, every
 * virtual call goes to that object, otherwise to a built-in default instance. Most members pass
 * their arguments through unchanged. A few adapt the shapes of the calls: an int flag becomes a
 * bool, references become pointers, an unsigned error code becomes signed, and std::string text
 * becomes QString.
 */
#include "KvUIFacade.h"

#include "KvUIController.h"
#include "ResultCode.h"

namespace {

// Returns a reference to one function-local static pointer, so install() and reset() write, and
// current() reads, the same slot. Being set up on first use, it is valid even when called during
// another file's static initialization.
KvUIFacade*& Installed() {
    static KvUIFacade* installed = nullptr;
    return installed;
}

}  // namespace

// The default instance is built on the first call, whether or not a facade is installed. It lives
// until program exit, so the returned reference never dangles; an installed facade must stay alive
// until reset() because only its address is kept.
KvUIFacade& KvUIFacade::current() {
    static KvUIFacade bridge;
    return Installed() ? *Installed() : bridge;
}

// Passing nullptr has the same effect as reset(); a second install replaces the first without
// touching it.
void KvUIFacade::install(KvUIFacade* facade) {
    Installed() = facade;
}

void KvUIFacade::reset() {
    Installed() = nullptr;
}

void KvUIFacade::GetDeviceInfoToArray(DiskVolumeNodeList* list) {
    KvUIController::GetDeviceInfoToArray(list);
}

void KvUIFacade::NotifiyDeviceInfoAfterInit(const QString& name) {
    KvUIController::NotifiyDeviceInfoAfterInit(name);
}

bool KvUIFacade::RefreshDeviceInfo() {
    return KvUIController::RefreshDeviceInfo();
}

bool KvUIFacade::IsDeviceListFailed() {
    return KvUIController::IsDeviceListFailed();
}

void KvUIFacade::initFileType() {
    KvUIController::initFileType();
}

void KvUIFacade::SetRecoveryType(unsigned int mask) {
    KvUIController::SetRecoveryType(mask);
}

bool KvUIFacade::DoScanWithDiskIndex(int disk, int volume) {
    return KvUIController::DoScanWithDiskIndex(disk, volume);
}

// The record pointer is handed on unchanged, with no check made here; the same holds for the other
// pointer-taking members.
bool KvUIFacade::DoScanWithData(const _DiskVolumeData* record) {
    return KvUIController::DoScanWithData(record);
}

bool KvUIFacade::DoDeepScanWithData(const _DiskVolumeData* record) {
    return KvUIController::DoDeepScanWithData(record);
}

bool KvUIFacade::isOztDoDeepScanWithData(const _DiskVolumeData* record) {
    return KvUIController::isOztDoDeepScanWithData(record);
}

bool KvUIFacade::DoDeepScan() {
    return KvUIController::DoDeepScan();
}

void KvUIFacade::PauseOrResumeScan() {
    KvUIController::PauseOrResumeScan();
}

void KvUIFacade::StopScan(int discard) {
    KvUIController::StopScan(discard);
}

void KvUIFacade::ResetShouldBuild() {
    KvUIController::ResetShouldBuild();
}

bool KvUIFacade::IsScanRunning() {
    return KvUIController::IsScanRunning();
}

bool KvUIFacade::IsPause() {
    return KvUIController::IsPause();
}

bool KvUIFacade::IsDeepScan() {
    return KvUIController::IsDeepScan();
}

bool KvUIFacade::IsResultWithoutDevice() {
    return KvUIController::IsResultWithoutDevice();
}

QString KvUIFacade::GetScanProgress(double& percent, uint64_t& fileCount) {
    return KvUIController::GetScanProgress(percent, fileCount);
}

void KvUIFacade::GetScanFileSize(uint64_t& size, uint64_t& count) {
    KvUIController::GetScanFileSize(size, count);
}

QStringList KvUIFacade::GetScanNotes() {
    return KvUIController::GetScanNotes();
}

void KvUIFacade::SetViewType(int view) {
    KvUIController::SetViewType(view);
}

bool KvUIFacade::KvSetTreeNodeData(const KvTreeRoots* roots) {
    return KvUIController::KvSetTreeNodeData(roots);
}

void KvUIFacade::KvResetTreeNodeData() {
    KvUIController::KvResetTreeNodeData();
}

bool KvUIFacade::KvGetTreeNodeData(int final, const QString& key) {
    return KvUIController::KvGetTreeNodeData(final, key);
}

int KvUIFacade::GetScanTreeNodeData(OpNodeArray* roots, int clearNodeState) {
    return KvUIController::GetScanTreeNodeData(roots, clearNodeState);
}

int KvUIFacade::GetFileNodeToArray(std::vector<IFileNode*>* files, OpNodeData* row) {
    return KvUIController::GetFileNodeToArray(files, row);
}

int KvUIFacade::GetPathInfoToArray(std::vector<IFileNode*>* files, OpNodeData* row) {
    return KvUIController::GetPathInfoToArray(files, row);
}

int KvUIFacade::GetTypeInfoToArray(std::vector<IFileNode*>* files, OpNodeData* row) {
    return KvUIController::GetTypeInfoToArray(files, row);
}

int KvUIFacade::GetDateInfoToArray(std::vector<IFileNode*>* files, OpNodeData* row) {
    return KvUIController::GetDateInfoToArray(files, row);
}

uint64_t KvUIFacade::GetNodeChildrenCnt(const OpNodeData* row) {
    return KvUIController::GetNodeChildrenCnt(row);
}

void KvUIFacade::RefreshData() {
    KvUIController::RefreshData();
}

void KvUIFacade::setNodeState(OpNodeData* row, const std::vector<IFileNode*>& files) {
    KvUIController::setNodeState(row, files);
}

void KvUIFacade::RefreshTypeTreeState(OpNodeData* extensionRow) {
    KvUIController::RefreshTypeTreeState(extensionRow);
}

void KvUIFacade::RefreshTimeTreeState(const OpNodeArray& roots, int mode) {
    KvUIController::RefreshTimeTreeState(roots, mode);
}

bool KvUIFacade::KvCleanOpNodeSate() {
    return KvUIController::KvCleanOpNodeSate();
}

void KvUIFacade::UnselectedAllNodes() {
    KvUIController::UnselectedAllNodes();
}

void KvUIFacade::KvTableViewCellCilck() {
    KvUIController::KvTableViewCellCilck();
}

void KvUIFacade::KvSetFlag(int flag) {
    KvUIController::KvSetFlag(flag);
}

bool KvUIFacade::KvGetIsSearching() {
    return KvUIController::KvGetIsSearching();
}

bool KvUIFacade::DoSearchWithString(const QString& key, const QString& name) {
    return KvUIController::DoSearchWithString(key, name);
}

QString KvUIFacade::GetSearchString() {
    return KvUIController::GetSearchString();
}

void KvUIFacade::StopSearch() {
    KvUIController::StopSearch();
}

void KvUIFacade::GetSearchResultToArr(std::vector<IFileNode*>* files) {
    KvUIController::GetSearchResultToArr(files);
}

// Any nonzero int counts as saving, so 2 or -1 behave like 1.
void KvUIFacade::beginSaveOrRestoreNode(int save, const QString& path, const QString& imagePath) {
    KvUIController::beginSaveOrRestoreNode(save != 0, path, imagePath);
}

void KvUIFacade::RestorPostUIUpdate(const QString& name, bool save) {
    KvUIController::RestorPostUIUpdate(name, save);
}

void KvUIFacade::GetSaveorRestoreProgress(uint64_t& total, uint64_t& current, uint64_t& errorCode,
                                          bool saver) {
    // The facade takes references for the callers' convenience, and their addresses are what the
    // controller receives.
    KvUIController::GetSaveorRestoreProgress(&total, &current, &errorCode, saver);
}

void KvUIFacade::StopSaveOrRestore(bool save) {
    KvUIController::StopSaveOrRestore(save);
}

QString KvUIFacade::GetSaveFileName() {
    return KvUIController::GetSaveFileName();
}

bool KvUIFacade::SavePathToPList(const QString& path) {
    return KvUIController::SavePathToPList(path);
}

int64_t KvUIFacade::DoRecovery(const OpNodeArray& roots, const QString& path, const QString& name) {
    // The controller's answer is converted to the facade's int64_t result; the roots are passed by
    // address.
    return static_cast<int64_t>(KvUIController::DoRecovery(&roots, path, name));
}

QString KvUIFacade::GetRecoveryProgressTotal(uint64_t& total, uint64_t& current,
                                             int64_t& errorCode) {
    // Starting at 0 means errorCode reads 0 if the controller leaves the code untouched.
    uint64_t code = 0;
    const QString name = KvUIController::GetRecoveryProgressTotal(&total, &current, &code);
    // The unsigned code is reinterpreted as signed, so a code above INT64_MAX comes out negative.
    errorCode = static_cast<int64_t>(code);
    return name;
}

uint64_t KvUIFacade::GetRecoveridedFiles() {
    return KvUIController::GetRecoveridedFiles();
}

bool KvUIFacade::IsRecoveryRunning() {
    return KvUIController::IsRecoveryRunning();
}

bool KvUIFacade::IsRecoveryEnded() {
    return KvUIController::IsRecoveryEnded();
}

bool KvUIFacade::IsRecoveryPaused() {
    return KvUIController::IsRecoveryPaused();
}

void KvUIFacade::PauseOrResumeRecovery() {
    KvUIController::PauseOrResumeRecovery();
}

void KvUIFacade::StopRecvoery() {
    KvUIController::StopRecvoery();
}

QImage KvUIFacade::GetImageByFileNode(IFileNode* file) {
    // The facade's name maps onto the controller's GetNSImageByFildNode.
    return KvUIController::GetNSImageByFildNode(file);
}

void KvUIFacade::ReleaseDataRecovery() {
    KvUIController::ReleaseDataRecovery();
}

int KvUIFacade::KvOpenDmgFile(const QString& path) {
    return KvUIController::KvOpenDmgFile(path);
}

bool KvUIFacade::IsAppRunning() {
    return KvUIController::IsAppRunning();
}

void KvUIFacade::CloseApp() {
    KvUIController::CloseApp();
}

void KvUIFacade::GetSelectedFilesAmout(int* count, uint64_t* size) {
    KvUIController::GetSelectedFilesAmout(count, size);
}

bool KvUIFacade::IsRecoveryToSameDevice(const QString& folder) {
    return KvUIController::IsRecoveryToSameDevice(folder);
}

KvRecoveryCounts KvUIFacade::GetRecoveryCounts() {
    const KvUIRecovery::Counts counts = KvUIController::GetRecoveryCounts();
    // Aggregate initialization follows KvRecoveryCounts' member order: four counts, then the two
    // reason maps left empty here and filled below, then lostBytes and lossUnmeasured. Reordering
    // the struct's members would silently misplace these values.
    KvRecoveryCounts shown{
        counts.recovered, counts.partly,        counts.failed, counts.skipped, {}, {},
        counts.lostBytes, counts.lossUnmeasured};
    // Each key is converted from std::string to QString with operator[], which starts at 0 and
    // then adds. If two keys convert to the same QString, their counts add up, for example 3 and 2
    // giving 5, instead of one overwriting the other.
    for (const auto& [reason, files] : counts.failedReasons)
        shown.failedReasons[QString::fromStdString(reason)] += files;
    // Built the same way as the failed reasons, so distinct reasons that convert to the same
    // QString merge their file counts.
    for (const auto& [reason, files] : counts.partlyReasons)
        shown.partlyReasons[QString::fromStdString(reason)] += files;
    return shown;
}

std::vector<KvFileVerdict> KvUIFacade::GetRecoveryFileVerdicts() {
    std::vector<KvFileVerdict> shown;
    // The range-for keeps the controller's returned vector alive for the whole loop, and push_back
    // preserves its order in the result.
    for (const KvUIRecovery::FileVerdict& file : KvUIController::GetRecoveryFileVerdicts()) {
        // The braces follow KvFileVerdict's member order of path, partly, reason; both texts are
        // converted with QString::fromStdString.
        shown.push_back(
            {QString::fromStdString(file.path), file.partly, QString::fromStdString(file.reason)});
    }
    return shown;
}
