#include "ExFatPreAnalyze.h"

#include <algorithm>
#include <cstring>

#include "ExFatEntries.h"
#include "LittleEndian.h"

namespace {

// Cut heads and tails waiting for their other half; the oldest go first, so
// that a disk full of stray entries cannot fill the memory.
constexpr size_t kMaxWaitingParts = 4096;
constexpr uint32_t kTailBytes = 576;  // the most secondaries a set can have
constexpr uint32_t kMaxSetEntries = 19;
// The unreadable sectors a set may begin in: a cluster's worth at most.
constexpr int64_t kMostUnknownBefore = 1 << 16;

bool IsBenignInUse(uint8_t type) {
    return (type & (kExFatInUse | kExFatBenign)) == (kExFatInUse | kExFatBenign);
}

bool AllZero(const uint8_t* bytes, int from, int to) {
    return std::all_of(bytes + from, bytes + to, [](uint8_t b) { return b == 0; });
}

// Whether the `entries` entries of a set from its file entry on are all as
// much in use as it: deleting a set clears the bit in every one of its
// entries, so a set joined with entries of another state was put together
// from two.
bool InUseAlike(const uint8_t* set, uint32_t entries) {
    for (uint32_t e = 1; e < entries; ++e) {
        if ((set[e * kExFatEntrySize] & kExFatInUse) != (set[0] & kExFatInUse))
            return false;
    }
    return true;
}

// Whether the `entries` entries of a set from its file entry on are the
// secondaries such a set has, one by one: its stream extension, then as many
// names as its name length needs and vendor secondaries, each as much in use
// as the file entry.
bool SecondariesFollow(const uint8_t* set, uint32_t entries) {
    const uint8_t inUse = set[0] & kExFatInUse;
    const uint8_t* stream = set + kExFatEntrySize;
    if (stream[0] != (ExFatBaseType(kExFatStream) | inUse) || !StreamReservedFieldsClear(stream))
        return false;
    uint32_t names = 0;
    for (uint32_t e = 2; e < entries; ++e) {
        const uint8_t* secondary = set + e * kExFatEntrySize;
        const bool name = ExFatBaseType(secondary[0]) == ExFatBaseType(kExFatName);
        names += name ? 1 : 0;
        const bool fits = name ? IsNameEntry(secondary)
                               : (secondary[0] & (kExFatSecondary | kExFatBenign)) ==
                                     (kExFatSecondary | kExFatBenign);
        if (!fits || (secondary[0] & kExFatInUse) != inUse)
            return false;
    }
    const uint32_t nameLength = ReadStreamEntry(stream).nameLength;
    return nameLength > 0 &&
           names == (nameLength + kExFatNameCharsPerEntry - 1) / kExFatNameCharsPerEntry;
}

void Remember(std::map<int64_t, std::vector<uint8_t>>& parts, int64_t key,
              std::vector<uint8_t> bytes) {
    if (parts.size() >= kMaxWaitingParts)
        parts.erase(parts.begin());
    parts[key] = std::move(bytes);
}

}  // namespace

void CFDTPreAnaylze::PrepareAnayze(uint32_t sectorShift, uint32_t clusterShift,
                                   uint64_t totalSectors) {
    sectorShift_ = sectorShift;
    sectorSize_ = 1u << sectorShift;
    clusterShift_ = clusterShift;
    totalSectors_ = totalSectors;
    FinisAnayze();
}

void CFDTPreAnaylze::FinisAnayze() {
    heads_.clear();
    tails_.clear();
    links_.clear();
    backLinks_.clear();
    current_.reset();
    work_ = WorkRecord{};
}

std::unique_ptr<CFileSet> CFDTPreAnaylze::GetFileSet() {
    return std::move(current_);
}

void CFDTPreAnaylze::DropFileSet() {
    // Most sectors hold no entries and find the set as the last drop left it.
    if (current_ && !current_->IsUnchanged())
        *current_ = CFileSet();
}

int64_t CFDTPreAnaylze::GetNext(int64_t first) const {
    const auto found = links_.find(first);
    return found == links_.end() ? -1 : found->second;
}

int64_t CFDTPreAnaylze::GetLast(int64_t first) const {
    const auto found = backLinks_.find(first);
    return found == backLinks_.end() ? -1 : found->second;
}

int64_t CFDTPreAnaylze::CurrentKey(int64_t sector) const {
    return current_ && current_->firstSector >= 0 ? current_->firstSector : sector;
}

bool CFDTPreAnaylze::Analyze(int64_t sector, const uint8_t* bytes, uint32_t available,
                             bool unreadableNext) {
    if (!current_)
        current_ = std::make_unique<CFileSet>();
    // Most sectors of other data stop at their first entry.
    const uint32_t entries =
        kExFatEntryWalks[bytes[0]] != ExFatEntryWalk::kStops ? sectorSize_ / kExFatEntrySize : 0;
    uint32_t accepted = 0;
    bool stopped = false;
    bool seen[3] = {false, false, false};  // bitmap, up-case table, label in this sector
    for (uint32_t i = 0; i < entries; ++i) {
        bool counted = false;
        const bool goOn =
            AnalyzeEntry(sector, bytes + i * kExFatEntrySize, i, available - i * kExFatEntrySize,
                         unreadableNext, counted, seen);
        accepted += counted ? 1 : 0;
        if (!goOn) {
            stopped = true;
            break;
        }
    }
    if (accepted == 0) {
        if (!current_->HasFile())
            DropFileSet();
        return true;
    }
    if (current_->firstSector < 0 && FollowsUnreadable(sector)) {
        current_->unknownBefore =
            static_cast<uint32_t>(std::min(sector - unreadableFrom_, kMostUnknownBefore));
    }
    current_->RecordSector(sector);
    if (current_->IsAbridged() && current_->sectorCount == 1)
        RecordAbrige(sector, bytes);
    return stopped ||
           (uint64_t{current_->sectorCount} << sectorShift_) >= current_->maxClusterSize ||
           TailFollows(bytes, available);
}

bool CFDTPreAnaylze::TailFollows(const uint8_t* bytes, uint32_t available) const {
    if (work_.state != 0 || available < 2 * sectorSize_)
        return false;
    const uint8_t type = ExFatBaseType(bytes[sectorSize_]);
    return type == ExFatBaseType(kExFatStream) || type == ExFatBaseType(kExFatName);
}

bool CFDTPreAnaylze::PassUnreadable(int64_t sector) {
    work_ = WorkRecord{};
    if (!FollowsUnreadable(sector))
        unreadableFrom_ = sector;
    unreadableTo_ = sector;
    return current_ && current_->firstSector >= 0;
}

// One entry; false when it stops the sector. `counted` tells whether it was accepted.
bool CFDTPreAnaylze::AnalyzeEntry(int64_t sector, const uint8_t* entry, uint32_t index,
                                  uint32_t available, bool unreadableNext, bool& counted,
                                  bool seen[3]) {
    const uint8_t type = entry[0];
    // Secondaries at the start of a sector may be the tail of a set cut
    // where a cluster ends, even after unreadable sectors: a tail joins only
    // the head whose checksum it completes.
    const bool first = index == 0;
    switch (type) {
        case kExFatBitmap:
        case kExFatUpCase: {
            const uint32_t cluster = ReadLE32(entry + 20);
            const uint64_t length = ReadLE64(entry + 24);
            bool& once = seen[type == kExFatBitmap ? 0 : 1];
            const bool reservedClear = type == kExFatBitmap
                                           ? AllZero(entry, 2, 20)
                                           : AllZero(entry, 1, 4) && AllZero(entry, 8, 20);
            if (once || cluster < 2 || cluster > kExFatLastCluster ||
                (length >> sectorShift_) >= totalSectors_ ||
                (length >> clusterShift_) + cluster >= 0xFFFFFFF6 || !reservedClear) {
                return false;
            }
            once = true;
            if (type == kExFatBitmap)
                current_->SetBitmapInfo(cluster, length);
            else
                current_->SetUpcaseTableInfo(cluster, length);
            counted = true;
            return true;
        }
        case kExFatLabel:
        case ExFatBaseType(kExFatLabel):
            if ((type == kExFatLabel && seen[2]) || !IsValidLabelEntry(entry))
                return false;
            seen[2] = seen[2] || type == kExFatLabel;
            current_->flags |= CFileSet::kLabel;
            counted = true;
            return true;
        case kExFatFile:
        case ExFatBaseType(kExFatFile):
            if (!IsValidFileEntry(entry))
                return false;
            counted = true;
            if (CheckAndRecordNotEnd(sector, entry, index, available, unreadableNext))
                return false;
            PushPrimaryEntry(entry, sector);
            if (const uint32_t setBytes = (uint32_t{entry[1]} + 1) * kExFatEntrySize;
                setBytes <= available) {
                work_.file.checksumFails = !CheckDirEntry(entry, setBytes, ReadLE16(entry + 2));
            }
            return true;
        case kExFatStream:
        case ExFatBaseType(kExFatStream): {
            if (!IsAcceptableStream(entry))
                return false;
            counted = true;
            const ExFatStream stream = ReadStreamEntry(entry);
            // Right after its file entry, a valid length past the volume is
            // damage to that one file, which goes by its data length. Alone,
            // such a length tells other data.
            const uint64_t valid = work_.state == 1 ? 0 : stream.validLength;
            if ((valid >> sectorShift_) >= totalSectors_)
                return false;
            if (stream.firstCluster != 0 && stream.NoFatChain() &&
                ((stream.dataLength >> clusterShift_) + stream.firstCluster > kExFatLastCluster ||
                 (valid >> clusterShift_) + stream.firstCluster > kExFatLastCluster)) {
                return false;
            }
            PushStreamEntry(entry, first);
            return true;
        }
        case kExFatName:
        case ExFatBaseType(kExFatName):
            // After a file and its stream entry a name entry is taken whatever
            // characters it holds: one written by another system must not end
            // the folder. Alone, only a plausible name makes a folder sector.
            if (!(work_.state > 1 ? IsNameEntry(entry) : IsValidNameEntry(entry)))
                return false;
            counted = true;
            PushNameEntry(entry, first);
            return true;
        default:
            // In-use benign entries (volume GUID, padding, vendor data) are passed
            // over; vendor secondaries still count towards their set. They do not
            // make a sector a directory sector: half of all byte values look benign.
            if (!IsBenignInUse(type))
                return false;
            if ((type & kExFatSecondary) && work_.state > 1)
                CountSecondary();
            return true;
    }
}

bool CFDTPreAnaylze::IsAcceptableStream(const uint8_t* entry) const {
    if (!StreamReservedFieldsClear(entry))
        return false;
    const ExFatStream stream = ReadStreamEntry(entry);
    return stream.firstCluster != 1 && stream.firstCluster < 0xFFFFFFF7 &&
           (stream.dataLength >> sectorShift_) < totalSectors_;
}

void CFDTPreAnaylze::PushPrimaryEntry(const uint8_t* entry, int64_t sector) {
    work_ = WorkRecord{};
    work_.state = 1;
    work_.secondariesLeft = entry[1];
    work_.file.inUse = entry[0] & kExFatInUse;
    work_.file.attributes = ReadLE16(entry + 4);
    work_.file.creationTime = ReadLE32(entry + 8);
    work_.file.modificationTime = ReadLE32(entry + 12);
    work_.file.accessTime = ReadLE32(entry + 16);
    work_.file.sector = sector;
}

// A set's tail whose file entry lies elsewhere: a sector that begins with one
// marks its file set abridged. The entries after the tail are read on.
void CFDTPreAnaylze::PushSecondaryWithoutPrimary(bool firstInSector) {
    work_ = WorkRecord{};
    if (firstInSector && !current_->HasFile())
        current_->flags |= CFileSet::kAbridged;
}

void CFDTPreAnaylze::PushStreamEntry(const uint8_t* entry, bool firstInSector) {
    if (work_.state != 1) {
        PushSecondaryWithoutPrimary(firstInSector);
        return;
    }
    const ExFatStream stream = ReadStreamEntry(entry);
    work_.file.dataLength = static_cast<int64_t>(stream.dataLength);
    work_.file.firstCluster = stream.firstCluster;
    work_.file.noFatChain = stream.NoFatChain() ? 1 : 0;
    work_.file.nameLength = stream.nameLength;
    work_.state = 2;
    CountSecondary();
}

void CFDTPreAnaylze::PushNameEntry(const uint8_t* entry, bool firstInSector) {
    if (work_.state <= 1) {
        PushSecondaryWithoutPrimary(firstInSector);
        return;
    }
    work_.nameUnits.insert(work_.nameUnits.end(), entry + 2, entry + kExFatEntrySize);
    ++work_.state;
    CountSecondary();
}

void CFDTPreAnaylze::CountSecondary() {
    if (work_.secondariesLeft > 0)
        --work_.secondariesLeft;
    if (work_.secondariesLeft > 0 || work_.state < 2)
        return;
    work_.file.name = converter_.FileNameToUtf8(work_.nameUnits.data(), work_.nameUnits.size() / 2,
                                                work_.file.nameLength);
    current_->UpdateFileList(std::move(work_.file));
    work_ = WorkRecord{};
}

bool CFDTPreAnaylze::CheckAndRecordNotEnd(int64_t sector, const uint8_t* entry, uint32_t index,
                                          uint32_t available, bool unreadableNext) {
    const uint32_t setEntries = uint32_t{entry[1]} + 1;
    const uint32_t setBytes = setEntries * kExFatEntrySize;
    if (setEntries <= sectorSize_ / kExFatEntrySize - index)
        return false;
    const int64_t key = CurrentKey(sector);
    const uint64_t spanned = static_cast<uint64_t>(sector - key + 1) << sectorShift_;
    if (spanned < current_->maxClusterSize) {
        // The set goes on in the next sector when its checksum says so, or
        // when that sector could not be read (the set is lost with it, not
        // its folder). Where no cluster of two sectors or more can end, a
        // set whose secondaries are there one by one goes on too: the set is
        // damaged, not cut. Unless they complete a set cut elsewhere, whose
        // head is waiting: then clusters are of one sector, and this set
        // was cut too.
        const bool noClusterEnd = current_->unknownBefore == 0 && (sector - key) % 2 == 0;
        const uint32_t inSector = sectorSize_ - index * kExFatEntrySize;
        if (setBytes <= available &&
            ((CheckDirEntry(entry, setBytes, ReadLE16(entry + 2)) &&
              InUseAlike(entry, setEntries)) ||
             (noClusterEnd && SecondariesFollow(entry, setEntries) &&
              !CompletesAWaitingHead(entry + inSector, available - inSector))))
            return false;
        if (setBytes > available && unreadableNext) {
            // Unless the set was cut where a cluster ends: then its tail,
            // met elsewhere, still joins it.
            Remember(heads_, key, CutHead(entry, index, setBytes));
            return false;
        }
    }
    current_->flags |= CFileSet::kNotEnded;
    std::vector<uint8_t> head = CutHead(entry, index, setBytes);
    for (auto tail = tails_.begin(); tail != tails_.end(); ++tail) {
        if (tail->first != key && Joint(key, head, tail->second)) {
            links_[key] = tail->first;
            backLinks_[tail->first] = key;
            tails_.erase(tail);
            return true;
        }
    }
    Remember(heads_, key, std::move(head));
    return true;
}

std::vector<uint8_t> CFDTPreAnaylze::CutHead(const uint8_t* entry, uint32_t index,
                                             uint32_t setBytes) const {
    const uint32_t inSector = sectorSize_ - index * kExFatEntrySize;
    std::vector<uint8_t> head(setBytes, 0);
    std::memcpy(head.data(), entry, std::min(inSector, setBytes));
    return head;
}

void CFDTPreAnaylze::RecordAbrige(int64_t sector, const uint8_t* bytes) {
    std::vector<uint8_t> tail(bytes, bytes + std::min(kTailBytes, sectorSize_));
    tail.resize(kTailBytes, 0);
    for (auto head = heads_.begin(); head != heads_.end(); ++head) {
        if (head->first != sector && Joint(head->first, head->second, tail)) {
            links_[head->first] = sector;
            backLinks_[sector] = head->first;
            heads_.erase(head);
            return;
        }
    }
    Remember(tails_, sector, std::move(tail));
}

// Tries every split of the set between the head's first entries and the
// tail's; the right one has the head's checksum and valid entries. `set`
// gets the set it makes.
bool CFDTPreAnaylze::JoinedSet(const std::vector<uint8_t>& head, const uint8_t* tail,
                               size_t tailBytes, uint8_t* set) const {
    const uint32_t secondaries = head[1];
    if (secondaries == 0 || secondaries + 1 > kMaxSetEntries)
        return false;
    const uint32_t setBytes = (secondaries + 1) * kExFatEntrySize;
    const uint16_t expected = ReadLE16(head.data() + 2);
    for (uint32_t k = secondaries; k >= 1; --k) {
        const uint32_t fromHead = k * kExFatEntrySize;
        if (fromHead > head.size() || setBytes - fromHead > tailBytes)
            continue;
        std::memcpy(set, head.data(), fromHead);
        std::memcpy(set + fromHead, tail, setBytes - fromHead);
        if (!CheckDirEntry(set, setBytes, expected) || !InUseAlike(set, secondaries + 1) ||
            !IsValidFileEntry(set) || !IsAcceptableStream(set + kExFatEntrySize) ||
            ExFatBaseType(set[kExFatEntrySize]) != ExFatBaseType(kExFatStream)) {
            continue;
        }
        bool valid = true;
        for (uint32_t e = 2; e <= secondaries && valid; ++e) {
            const uint8_t* name = set + e * kExFatEntrySize;
            valid = ExFatBaseType(name[0]) == ExFatBaseType(kExFatName)
                        ? IsValidNameEntry(name)
                        : (name[0] & kExFatBenign) != 0;
        }
        if (valid)
            return true;
    }
    return false;
}

bool CFDTPreAnaylze::CompletesAWaitingHead(const uint8_t* bytes, uint32_t available) const {
    std::vector<uint8_t> tail(bytes, bytes + std::min(kTailBytes, available));
    tail.resize(kTailBytes, 0);
    uint8_t set[kMaxSetEntries * kExFatEntrySize];
    return std::any_of(heads_.begin(), heads_.end(), [&](const auto& head) {
        return JoinedSet(head.second, tail.data(), tail.size(), set);
    });
}

// The set a head and a tail make joins the current file set.
bool CFDTPreAnaylze::Joint(int64_t headKey, const std::vector<uint8_t>& head,
                           const std::vector<uint8_t>& tail) {
    uint8_t set[kMaxSetEntries * kExFatEntrySize];
    if (!JoinedSet(head, tail.data(), tail.size(), set))
        return false;
    const WorkRecord saved = work_;
    PushPrimaryEntry(set, headKey);
    PushStreamEntry(set + kExFatEntrySize, false);
    for (uint32_t e = 2; e <= head[1]; ++e) {
        const uint8_t* secondary = set + e * kExFatEntrySize;
        if (ExFatBaseType(secondary[0]) == ExFatBaseType(kExFatName))
            PushNameEntry(secondary, false);
        else
            CountSecondary();
    }
    work_ = saved;
    return true;
}
