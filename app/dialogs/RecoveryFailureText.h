#pragma once

// Why recovered files were not copied, or copied only in part, in the user's
// words: the reasons the recovery counted (the system's or the engine's
// words), each with the number of files it hit.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

struct KvFileVerdict;

namespace RecoveryFailureText {

// "not enough space at the destination" for the system's "No space left on
// device", and so on; a reason without words of its own stands as it is.
QString ReasonWords(const QString& reason);

// One sentence a reason: "2 files were not copied: not enough space at the
// destination."
QStringList Sentences(const std::map<QString, uint64_t>& failedReasons);

// The same for files copied in part: "1 file was copied in part: placement
// guessed."
QStringList PartlySentences(const std::map<QString, uint64_t>& partlyReasons);

// The bytes the copies in part lost, as harbex-scan counts them: "12,288
// bytes of the files copied in part were lost.", "At least" before them where
// some copy lost more than could be counted.
QString LostBytesSentence(int64_t lostBytes, bool lossUnmeasured);

// One line a file, in the words of those sentences: "Photos/a.jpg: copied in
// part: placement guessed", the path inside `destination` where it lies there.
QStringList FileLines(const std::vector<KvFileVerdict>& files, const QString& destination);

}  // namespace RecoveryFailureText
