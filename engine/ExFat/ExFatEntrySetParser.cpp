#include "ExFatEntrySetParser.h"

#include "ExFatEntries.h"
#include "LittleEndian.h"

void CEFDTAnalyze::PrepareAnayze() {
    bitmapCluster_ = 0;
    bitmapLength_ = 0;
    upCaseCluster_ = 0;
    upCaseLength_ = 0;
    Reset();
}

void CEFDTAnalyze::Reset() {
    state_ = 0;
    secondariesLeft_ = 0;
    current_ = _tagFileBaseInfo{};
    nameUnits_.clear();
    setBytes_.clear();
    entriesSinceStart_ = 0;
}

void CEFDTAnalyze::Resume(const std::vector<uint8_t>& set, int64_t sector) {
    const std::vector<uint8_t> entries = set;  // `set` may be this parser's own
    Reset();
    Analyze(entries.data(), uint32_t(entries.size()), sector);
}

bool CEFDTAnalyze::Analyze(const uint8_t* buffer, uint32_t bytes, int64_t sector) {
    bool answer = true;
    for (uint32_t offset = 0; offset + kExFatEntrySize <= bytes; offset += kExFatEntrySize) {
        const uint8_t* entry = buffer + offset;
        const uint8_t type = entry[0];
        switch (type) {
            case kExFatLabel:
            case ExFatBaseType(kExFatLabel):
                answer = IsValidLabelEntry(entry);
                break;
            case kExFatFile:
            case ExFatBaseType(kExFatFile):
                answer = SetBaseData(entry, sector);
                break;
            case kExFatStream:
            case ExFatBaseType(kExFatStream):
                answer = SetStreamData(entry);
                break;
            case kExFatName:
            case ExFatBaseType(kExFatName):
                answer = SetNameData(entry);
                break;
            case kExFatBitmap:
                if (bitmapCluster_ == 0) {
                    bitmapCluster_ = ReadLE32(entry + 20);
                    bitmapLength_ = ReadLE32(entry + 24) | uint64_t{ReadLE32(entry + 28)} << 32;
                }
                break;
            case kExFatUpCase:
                if (upCaseCluster_ == 0) {
                    upCaseCluster_ = ReadLE32(entry + 20);
                    upCaseLength_ = ReadLE32(entry + 24) | uint64_t{ReadLE32(entry + 28)} << 32;
                }
                break;
            default:
                if (type == kExFatEndOfFolder || (type & kExFatBenign) == 0) {
                    answer = false;
                } else if (type & kExFatSecondary) {
                    // Benign secondaries (vendor extensions) belong to the set before them.
                    ContinueWithSecondary(entry);
                } else {
                    // A benign primary (volume GUID, padding, vendor entries) is
                    // passed over with whatever secondaries follow it.
                    Reset();
                }
                break;
        }
        ++entriesSinceStart_;
        if (!answer)
            break;
    }
    return answer;
}

bool CEFDTAnalyze::SetBaseData(const uint8_t* entry, int64_t sector) {
    Reset();
    if (!IsValidFileEntry(entry))
        return false;
    state_ = 1;
    secondariesLeft_ = entry[1];
    current_.inUse = entry[0] & kExFatInUse;
    current_.attributes = ReadLE16(entry + 4);
    current_.creationTime = ReadLE32(entry + 8);
    current_.modificationTime = ReadLE32(entry + 12);
    current_.accessTime = ReadLE32(entry + 16);
    current_.sector = sector;
    setBytes_.assign(entry, entry + kExFatEntrySize);
    return true;
}

bool CEFDTAnalyze::IsValidStream(const uint8_t* entry) const {
    if ((entry[0] & (kExFatSecondary | kExFatBenign)) != kExFatSecondary ||
        !StreamReservedFieldsClear(entry)) {
        return false;
    }
    const ExFatStream stream = ReadStreamEntry(entry);
    // A length past the volume is a damaged file, not the folder's end: the
    // file is listed with what its clusters hold.
    return stream.firstCluster != 1 && stream.firstCluster <= 0xFFFFFFF6;
}

bool CEFDTAnalyze::FitsSet(const uint8_t* entry) const {
    return (entry[0] & kExFatInUse) == current_.inUse && state_ > 1 && state_ == entriesSinceStart_;
}

bool CEFDTAnalyze::SetStreamData(const uint8_t* entry) {
    if (!IsValidStream(entry))
        return false;
    if (state_ != 1 || entriesSinceStart_ != 1 || (entry[0] & kExFatInUse) != current_.inUse) {
        Reset();
        return true;
    }
    const ExFatStream stream = ReadStreamEntry(entry);
    setBytes_.insert(setBytes_.end(), entry, entry + kExFatEntrySize);
    state_ = 2;
    --secondariesLeft_;
    current_.dataLength = static_cast<int64_t>(stream.dataLength);
    current_.firstCluster = stream.firstCluster;
    current_.noFatChain = stream.NoFatChain() ? 1 : 0;
    current_.nameLength = stream.nameLength;
    return true;
}

bool CEFDTAnalyze::SetNameData(const uint8_t* entry) {
    // In a folder a name entry is taken whatever characters it holds: one
    // written by another system must not end the listing.
    if (!IsNameEntry(entry))
        return false;
    if (!FitsSet(entry)) {
        Reset();
        return true;
    }
    nameUnits_.insert(nameUnits_.end(), entry + 2, entry + kExFatEntrySize);
    setBytes_.insert(setBytes_.end(), entry, entry + kExFatEntrySize);
    ++state_;
    if (--secondariesLeft_ == 0)
        FileRecordDone();
    return true;
}

void CEFDTAnalyze::ContinueWithSecondary(const uint8_t* entry) {
    if (!FitsSet(entry))
        return;
    setBytes_.insert(setBytes_.end(), entry, entry + kExFatEntrySize);
    ++state_;
    if (--secondariesLeft_ == 0)
        FileRecordDone();
}

void CEFDTAnalyze::FileRecordDone() {
    current_.checksumFails = !CheckDirEntry(setBytes_.data(), uint32_t(setBytes_.size()),
                                            ReadLE16(setBytes_.data() + 2));
    current_.name =
        converter_.FileNameToUtf8(nameUnits_.data(), nameUnits_.size() / 2, current_.nameLength);
    files_.push_back(std::move(current_));
    Reset();
}
