#include <QCryptographicHash>
#include <QFile>

#include "TestSupport.h"

namespace harbex::test {

// Hashed in the test's own process: the manifests of the larger fixtures list
// thousands of files, and a hashing process for each costs more than the scan.
std::string Sha256OfFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::string();
    return hash.result().toHex().toStdString();
}

std::string Sha256Of(const std::vector<uint8_t>& bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace harbex::test
