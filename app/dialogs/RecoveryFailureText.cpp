#include "RecoveryFailureText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "KvUIFacade.h"
#include "Tr.h"

namespace RecoveryFailureText {

namespace {

struct KnownReason {
    int error;  // the system's error whose text the reason is
    const char* words;
};

// The failures of writing to the destination a user can do something about.
constexpr KnownReason kKnownReasons[] = {
    {ENOSPC, "RECOVERY_REASON_NO_SPACE"},
    {EDQUOT, "RECOVERY_REASON_NO_SPACE"},
    {EACCES, "RECOVERY_REASON_NOT_ALLOWED"},
    {EPERM, "RECOVERY_REASON_NOT_ALLOWED"},
    {EROFS, "RECOVERY_REASON_READ_ONLY"},
    {EIO, "RECOVERY_REASON_DESTINATION_FAILED"},
    {ENAMETOOLONG, "RECOVERY_REASON_NAME_TOO_LONG"},
};

}  // namespace

QString ReasonWords(const QString& reason) {
    for (const KnownReason& known : kKnownReasons) {
        if (reason == QString::fromLocal8Bit(std::strerror(known.error)))
            return Tr(known.words);
    }
    return reason.isEmpty() ? Tr("RECOVERY_REASON_UNKNOWN") : reason;
}

namespace {

// One sentence of `countKey` per reason, reasons that read alike counted together.
QStringList SentencesOf(const std::map<QString, uint64_t>& reasons, const char* countKey) {
    std::map<QString, uint64_t> byWords;
    for (const auto& [reason, files] : reasons)
        byWords[ReasonWords(reason)] += files;
    QStringList sentences;
    for (const auto& [words, files] : byWords)
        sentences << TrCount(countKey, files).arg(TrNumber(files), words);
    return sentences;
}

}  // namespace

QStringList Sentences(const std::map<QString, uint64_t>& failedReasons) {
    return SentencesOf(failedReasons, "QOV_FOUR_RECOVER_NOT_COPIED_REASON_NODE");
}

QStringList PartlySentences(const std::map<QString, uint64_t>& partlyReasons) {
    return SentencesOf(partlyReasons, "QOV_FOUR_RECOVER_PARTLY_REASON_NODE");
}

QString LostBytesSentence(int64_t lostBytes, bool lossUnmeasured) {
    const auto bytes = static_cast<uint64_t>(std::max<int64_t>(lostBytes, 0));
    return TrCount(lossUnmeasured ? "QOV_FOUR_RECOVER_LOST_AT_LEAST_NODE"
                                  : "QOV_FOUR_RECOVER_LOST_BYTES_NODE",
                   bytes)
        .arg(TrNumber(bytes));
}

QStringList FileLines(const std::vector<KvFileVerdict>& files, const QString& destination) {
    const QString inside =
        destination.endsWith(QLatin1Char('/')) ? destination : destination + QLatin1Char('/');
    QStringList lines;
    for (const KvFileVerdict& file : files) {
        const QString path = !destination.isEmpty() && file.path.startsWith(inside)
                                 ? file.path.mid(inside.size())
                                 : file.path;
        lines << Tr(file.partly ? "QOV_FOUR_RECOVER_FILE_PARTLY_NODE"
                                : "QOV_FOUR_RECOVER_FILE_NOT_COPIED_NODE",
                    path, ReasonWords(file.reason));
    }
    return lines;
}

}  // namespace RecoveryFailureText
