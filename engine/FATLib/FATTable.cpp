#include "FATTable.h"

#include <algorithm>

#include "FATTableAnalyser.h"
#include "LittleEndian.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr uint32_t kFAT32LargestTableBytes = uint32_t{1} << 30;

uint32_t DeviceSectorSize(IStorageDevice* device) {
    const uint32_t size = device ? device->GetSectorSize() : 512;
    return size >= 512 ? size : 512;
}

}  // namespace

IRealFATTable::IRealFATTable(IStorageDevice* device, int64_t firstSector, uint32_t length,
                             uint32_t entryWidth, uint32_t minLength, uint32_t maxLength)
    : device_(device),
      firstSector_(firstSector),
      length_(length),
      entryWidth_(entryWidth),
      sectorSize_(DeviceSectorSize(device)) {
    entryCount_ = static_cast<uint32_t>(uint64_t{sectorSize_} * length / entryWidth);
    if (!device_ || length < minLength || length > maxLength || length == 0) {
        return;
    }
    // A table past the device's end cannot be read: nothing is allocated for it.
    const int64_t deviceSectors = device_->GetTotalSectors();
    if (firstSector_ < 0 || (deviceSectors > 0 && firstSector_ + length > deviceSectors)) {
        return;
    }
    table_.resize(size_t{length} * sectorSize_);
    // A table the device cannot read at all is no table: its bytes are never
    // guessed at. One read in part keeps what was read.
    unreadable_ = ReadKeepingReadableSectors(*device_, table_.data(), firstSector_, length);
    if (unreadable_.size() == length) {
        table_.clear();
        table_.shrink_to_fit();
        unreadable_.clear();
    }
}

void IRealFATTable::TakeFailingFirstSectorAsUnknown() {
    if (table_.empty() || IsHeaderUnknown() || HeaderHolds(table_.data()))
        return;
    std::fill(table_.begin(), table_.begin() + sectorSize_, 0);
    unreadable_.insert(unreadable_.begin(), firstSector_);
    failing_.insert(failing_.begin(), firstSector_);
}

void IRealFATTable::FillFromCopy(int64_t copySector) {
    // A sector neither copy gives stays zeros: the table tests see nothing
    // in it, and its entries answer unknown.
    std::vector<uint8_t> sector(sectorSize_);
    std::erase_if(unreadable_, [&](int64_t unread) {
        const int64_t offset = unread - firstSector_;
        if (!ReadKeepingReadableSectors(*device_, sector.data(), copySector + offset, 1).empty())
            return false;
        if (offset == 0 && !HeaderHolds(sector.data())) {
            failing_.push_back(copySector);
            std::sort(failing_.begin(), failing_.end());
            return false;
        }
        std::copy(sector.begin(), sector.end(), table_.begin() + offset * sectorSize_);
        return true;
    });
}

uint32_t IRealFATTable::RawEntry32(uint32_t index) const {
    return ReadLE32(table_.data() + size_t{index} * 4);
}

uint16_t IRealFATTable::RawEntry16(uint32_t index) const {
    return ReadLE16(table_.data() + size_t{index} * 2);
}

bool IRealFATTable::IsEntryUnknown(uint32_t index) const {
    if (unreadable_.empty())
        return false;
    const int64_t sector = firstSector_ + int64_t{index} * entryWidth_ / sectorSize_;
    return std::binary_search(unreadable_.begin(), unreadable_.end(), sector);
}

template <typename Entry>
bool IRealFATTable::CheckFATBodyAndChains(Entry raw, uint32_t badMark) const {
    const uint32_t count = entryCount_;
    if (count < 3) {
        return true;
    }
    // No two clusters may lead to one: a bit per cluster says one already
    // does (an eighth of a byte per cluster; the table itself takes four).
    std::vector<uint64_t> linked((count + 63) / 64);
    auto isLinked = [&](uint32_t c) { return (linked[c / 64] >> (c % 64)) & 1; };
    const uint32_t lastUsable = badMark - 1;
    uint64_t links = 0;
    for (uint32_t i = 2; i < count; ++i) {
        const uint32_t value = raw(i);
        if ((value >= count && value < badMark) || value == 1 || value == i) {
            return false;
        }
        if (value < 2 || value > lastUsable) {
            continue;
        }
        if (isLinked(value)) {
            return false;
        }
        linked[value / 64] |= uint64_t{1} << (value % 64);
        ++links;
    }
    // With one link at most into each cluster, every chain is a path from a
    // cluster nothing leads to, or a loop. Walking every path once leaves
    // exactly the links of the loops unwalked.
    uint64_t walked = 0;
    for (uint32_t i = 2; i < count; ++i) {
        if (isLinked(i)) {
            continue;
        }
        for (uint32_t next = raw(i); next >= 2 && next <= lastUsable; next = raw(next)) {
            ++walked;
        }
    }
    return walked == links;
}

template <typename Entry>
uint64_t IRealFATTable::CountDamage(Entry raw, uint32_t badMark) const {
    const uint32_t count = entryCount_;
    if (count < 3) {
        return 0;
    }
    uint64_t damaged = 0;
    const uint32_t lastUsable = badMark - 1;
    // Links per cluster, saturating: one more than one is a cross-link.
    std::vector<uint8_t> links(count, 0);
    for (uint32_t i = 2; i < count; ++i) {
        const uint32_t value = raw(i);
        if ((value >= count && value < badMark) || value == 1 || value == i) {
            ++damaged;
        } else if (value >= 2 && value <= lastUsable) {
            if (links[value] == 0) {
                links[value] = 1;
            } else {
                ++damaged;
            }
        }
    }
    // Loops: each cluster has at most one successor, so a walk that comes
    // back to a cluster of its own path has closed one. Each cluster is
    // walked once (0 new, 1 on the current path, 2 done).
    auto next = [&](uint32_t c) -> uint32_t {
        const uint32_t value = raw(c);
        return value >= 2 && value < count && value != c ? value : 0;
    };
    std::vector<uint8_t> state(count, 0);
    for (uint32_t i = 2; i < count; ++i) {
        uint32_t c = i;
        while (c != 0 && state[c] == 0) {
            state[c] = 1;
            c = next(c);
        }
        if (c != 0 && state[c] == 1) {
            ++damaged;
        }
        for (c = i; c != 0 && state[c] == 1; c = next(c)) {
            state[c] = 2;
        }
    }
    return damaged;
}

CFAT12Table::CFAT12Table(IStorageDevice* device, int64_t firstSector, uint32_t length)
    : IRealFATTable(device, firstSector, length, 4, 1, 12) {}

uint32_t CFAT12Table::GetNextCluster(uint32_t cluster) {
    const size_t offset = size_t{cluster} * 3 / 2;
    if (offset + 2 > table_.size()) {
        return 0;
    }
    const uint16_t pair = ReadLE16(table_.data() + offset);
    const uint32_t value = (cluster & 1) ? (pair >> 4) : (pair & 0x0FFF);
    if (value == 0xFFF) {
        return 0xFFFFFFFF;
    }
    if (value >= 0xFF8) {
        return kFATEndOfChain;
    }
    return value;
}

bool CFAT12Table::IsValidFATTable() {
    return HasValidHeader();
}

bool CFAT12Table::HasValidHeader() {
    return table_.size() >= 4 && HeaderHolds(table_.data());
}

bool CFAT12Table::HeaderHolds(const uint8_t* sector) const {
    return (ReadLE32(sector) & 0xFFFFF0) == 0xFFFFF0;
}

uint64_t CFAT12Table::CountDamagedEntries() {
    return 0;  // FAT12 volumes are never searched
}

CFAT16Table::CFAT16Table(IStorageDevice* device, int64_t firstSector, uint32_t length)
    : IRealFATTable(device, firstSector, length, 2, 12 / (DeviceSectorSize(device) / 512),
                    256 / (DeviceSectorSize(device) / 512)) {}

uint32_t CFAT16Table::GetNextCluster(uint32_t cluster) {
    if (table_.empty() || cluster >= entryCount_) {
        return 0;
    }
    if (IsEntryUnknown(cluster)) {
        return kFATUnknownEntry;
    }
    const uint16_t value = RawEntry16(cluster);
    if (value == 0xFFF7) {
        return kFATBadCluster;
    }
    if (value > 0xFFF7) {
        return kFATEndOfChain;
    }
    return value;
}

bool CFAT16Table::IsValidFATTable() {
    return HasValidHeader() &&
           CheckFATBodyAndChains([this](uint32_t i) -> uint32_t { return RawEntry16(i); }, 0xFFF7);
}

bool CFAT16Table::HasValidHeader() {
    return table_.size() >= 4 && (IsHeaderUnknown() || HeaderHolds(table_.data()));
}

bool CFAT16Table::HeaderHolds(const uint8_t* sector) const {
    return CFATTableAnalyser::HoldsFAT16Header(sector);
}

uint64_t CFAT16Table::CountDamagedEntries() {
    return CountDamage([this](uint32_t i) -> uint32_t { return RawEntry16(i); }, 0xFFF7);
}

// Any length a FAT32 volume can need is read: up to an entry for every
// 28-bit cluster number (1 GiB of table).
CFAT32Table::CFAT32Table(IStorageDevice* device, int64_t firstSector, uint32_t length)
    : IRealFATTable(device, firstSector, length, 4, 256 / (DeviceSectorSize(device) / 512),
                    kFAT32LargestTableBytes / DeviceSectorSize(device)) {}

uint32_t CFAT32Table::GetNextCluster(uint32_t cluster) {
    if (table_.empty() || cluster >= entryCount_) {
        return 0;
    }
    if (IsEntryUnknown(cluster)) {
        return kFATUnknownEntry;
    }
    return RawEntry32(cluster) & 0x0FFFFFFF;
}

bool CFAT32Table::IsValidFATTable() {
    return HasValidHeader() &&
           CheckFATBodyAndChains(
               [this](uint32_t i) -> uint32_t { return RawEntry32(i) & 0x0FFFFFFF; },
               kFATBadCluster);
}

bool CFAT32Table::HasValidHeader() {
    return table_.size() >= 8 && (IsHeaderUnknown() || HeaderHolds(table_.data()));
}

bool CFAT32Table::HeaderHolds(const uint8_t* sector) const {
    return CFATTableAnalyser::HoldsFAT32Header(sector);
}

uint64_t CFAT32Table::CountDamagedEntries() {
    return CountDamage([this](uint32_t i) -> uint32_t { return RawEntry32(i) & 0x0FFFFFFF; },
                       kFATBadCluster);
}

CDoubleFATTable::CDoubleFATTable(IRealFATTable* first, IRealFATTable* second)
    : first_(first), second_(second) {}

uint32_t CDoubleFATTable::GetNextCluster(uint32_t cluster) {
    if (first_) {
        return first_->GetNextCluster(cluster);
    }
    if (second_) {
        return second_->GetNextCluster(cluster);
    }
    return 0;
}

std::vector<int64_t> CDoubleFATTable::UnknownSectors() const {
    if (first_)
        return first_->UnknownSectors();
    return second_ ? second_->UnknownSectors() : std::vector<int64_t>{};
}

std::vector<int64_t> CDoubleFATTable::FailingSectors() const {
    if (first_)
        return first_->FailingSectors();
    return second_ ? second_->FailingSectors() : std::vector<int64_t>{};
}

uint32_t CDamagedFATTable::GetNextCluster(uint32_t cluster) {
    const uint32_t next = table_->GetNextCluster(cluster);
    if (next == 0 || next >= kFATBadCluster) {
        return next;  // free, bad or the end, as the readers widen them
    }
    if (next == 1 || next == cluster || next >= table_->GetEntryCount()) {
        return kFATEndOfChain;
    }
    return next;
}

namespace {

// One copy of the FAT of that type, loaded, with the sectors it cannot read
// (and a first sector failing its checks, where `firstMayFail`) taken from
// the copy at `copySector` (not -1) where that one gives them. Null for a
// type that has no FAT.
std::unique_ptr<IRealFATTable> LoadFATCopy(IStorageDevice* device, enumFILE_SYSTEM_TYPE type,
                                           int64_t firstSector, uint32_t sectors,
                                           int64_t copySector, bool firstMayFail = false) {
    std::unique_ptr<IRealFATTable> table;
    switch (type) {
        case FILE_SYSTEM_FAT32:
            table = std::make_unique<CFAT32Table>(device, firstSector, sectors);
            break;
        case FILE_SYSTEM_FAT16:
            table = std::make_unique<CFAT16Table>(device, firstSector, sectors);
            break;
        case FILE_SYSTEM_FAT12:
            table = std::make_unique<CFAT12Table>(device, firstSector, sectors);
            break;
        default:
            return nullptr;
    }
    if (firstMayFail)
        table->TakeFailingFirstSectorAsUnknown();
    if (copySector >= 0)
        table->FillFromCopy(copySector);
    return table;
}

// The copies a volume's evidence lets be tried, each loaded once on demand:
// FAT 1 when useFirst is set or useSecond is not, FAT 2 when useSecond is;
// each fills the sectors it cannot read from the other where that is tried.
struct FATCopies {
    IStorageDevice* device;
    enumFILE_SYSTEM_TYPE type;
    int64_t fat1Sector;
    uint32_t sectorsPerFat;
    bool useFirst;
    bool useSecond;
    bool firstSectorsMayFail = false;

    bool TriesFirst() const { return useFirst || !useSecond; }
    int64_t Fat2Sector() const { return fat1Sector + sectorsPerFat; }
    std::unique_ptr<IRealFATTable> LoadFirst() const {
        return LoadFATCopy(device, type, fat1Sector, sectorsPerFat, useSecond ? Fat2Sector() : -1,
                           firstSectorsMayFail);
    }
    std::unique_ptr<IRealFATTable> LoadSecond() const {
        return LoadFATCopy(device, type, Fat2Sector(), sectorsPerFat, useFirst ? fat1Sector : -1,
                           firstSectorsMayFail);
    }
};

bool IsValid(const std::unique_ptr<IRealFATTable>& copy) {
    return copy && copy->IsValidFATTable();
}

// Of copies that failed the table tests, the one with a valid header and the
// fewest damaged entries (the first on a tie), read leniently; null when
// none has a FAT's header or the type is not searched.
CDamagedFATTable* LessDamaged(enumFILE_SYSTEM_TYPE type, std::unique_ptr<IRealFATTable> first,
                              std::unique_ptr<IRealFATTable> second) {
    if (type != FILE_SYSTEM_FAT16 && type != FILE_SYSTEM_FAT32) {
        return nullptr;
    }
    std::unique_ptr<IRealFATTable> best;
    uint64_t bestDamage = 0;
    for (std::unique_ptr<IRealFATTable>* copy : {&first, &second}) {
        if (!*copy || !(*copy)->HasValidHeader())
            continue;
        const uint64_t damage = (*copy)->CountDamagedEntries();
        if (!best || damage < bestDamage) {
            best = std::move(*copy);
            bestDamage = damage;
        }
    }
    return best ? new CDamagedFATTable(best.release()) : nullptr;
}

// The first copy tried that passes the table tests; the copies loaded on the
// way are left in `first` and `second`. Null when none passes.
CDoubleFATTable* SoundCopy(const FATCopies& copies, std::unique_ptr<IRealFATTable>& first,
                           std::unique_ptr<IRealFATTable>& second) {
    if (copies.TriesFirst()) {
        first = copies.LoadFirst();
        if (IsValid(first))
            return new CDoubleFATTable(first.release(), nullptr);
    }
    if (copies.useSecond) {
        second = copies.LoadSecond();
        if (IsValid(second))
            return new CDoubleFATTable(nullptr, second.release());
    }
    return nullptr;
}

}  // namespace

CDoubleFATTable* IFATTableFactory::CreateFATTable(IStorageDevice* device, int64_t fat1Sector,
                                                  enumFILE_SYSTEM_TYPE type, uint32_t sectorsPerFat,
                                                  int useFirst, int useSecond) {
    const FATCopies copies{device, type, fat1Sector, sectorsPerFat, useFirst != 0, useSecond != 0};
    std::unique_ptr<IRealFATTable> first;
    std::unique_ptr<IRealFATTable> second;
    CDoubleFATTable* sound = SoundCopy(copies, first, second);
    return sound ? sound : new CDoubleFATTable(nullptr, nullptr);
}

namespace {

// How far from where a boot sector puts its FAT the FAT's own first sector is
// looked for.
constexpr int64_t kMisplacedFATReach = 64;

// A FAT's own first sector, with a media byte, lies near `fat1Sector` but
// not at it, and its copy `sectorsPerFat` further on begins alike: the boot
// sector misplaces the FAT (its reserved count is wrong), which is no damage
// of the FAT.
bool FATBeginsElsewhere(IStorageDevice* device, enumFILE_SYSTEM_TYPE type, int64_t fat1Sector,
                        uint32_t sectorsPerFat) {
    const auto holdsHeader = type == FILE_SYSTEM_FAT32 ? CFATTableAnalyser::HoldsFAT32Header
                                                       : CFATTableAnalyser::HoldsFAT16Header;
    const uint32_t sectorSize = DeviceSectorSize(device);
    const int64_t first = std::max<int64_t>(0, fat1Sector - kMisplacedFATReach);
    const int64_t count = fat1Sector + kMisplacedFATReach - first;
    std::vector<uint8_t> near(static_cast<size_t>(count) * sectorSize);
    std::vector<uint8_t> copies(near.size());
    const std::vector<int64_t> unreadNear =
        ReadKeepingReadableSectors(*device, near.data(), first, count);
    const std::vector<int64_t> unreadCopies =
        ReadKeepingReadableSectors(*device, copies.data(), first + sectorsPerFat, count);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t sector = first + i;
        const uint8_t* bytes = near.data() + i * sectorSize;
        const uint8_t* copy = copies.data() + i * sectorSize;
        if (sector == fat1Sector || !CFATTableAnalyser::BeginsWithMediaByte(bytes) ||
            !holdsHeader(bytes) ||
            std::binary_search(unreadNear.begin(), unreadNear.end(), sector) ||
            std::binary_search(unreadCopies.begin(), unreadCopies.end(), sector + sectorsPerFat))
            continue;
        if (std::equal(bytes, bytes + sectorSize, copy))
            return true;
    }
    return false;
}

}  // namespace

CDoubleFATTable* IFATTableFactory::CreateFATTableOverFailingFirstSectors(IStorageDevice* device,
                                                                         int64_t fat1Sector,
                                                                         enumFILE_SYSTEM_TYPE type,
                                                                         uint32_t sectorsPerFat) {
    const FATCopies copies{device, type, fat1Sector, sectorsPerFat, true, true, true};
    std::unique_ptr<IRealFATTable> first;
    std::unique_ptr<IRealFATTable> second;
    CDoubleFATTable* sound = SoundCopy(copies, first, second);
    if (sound && FATBeginsElsewhere(device, type, fat1Sector, sectorsPerFat)) {
        delete sound;
        return nullptr;
    }
    return sound;
}

CDamagedFATTable* IFATTableFactory::CreateDamagedFATTable(IStorageDevice* device,
                                                          int64_t fat1Sector,
                                                          enumFILE_SYSTEM_TYPE type,
                                                          uint32_t sectorsPerFat, int useFirst,
                                                          int useSecond) {
    const FATCopies copies{device, type, fat1Sector, sectorsPerFat, useFirst != 0, useSecond != 0};
    return LessDamaged(type, copies.TriesFirst() ? copies.LoadFirst() : nullptr,
                       copies.useSecond ? copies.LoadSecond() : nullptr);
}

IFATTable* IFATTableFactory::CreateUsableFATTable(IStorageDevice* device, int64_t fat1Sector,
                                                  enumFILE_SYSTEM_TYPE type, uint32_t sectorsPerFat,
                                                  int useFirst, int useSecond) {
    // Each copy is read once: those that fail the table tests are kept for
    // the choice of the less damaged.
    const FATCopies copies{device, type, fat1Sector, sectorsPerFat, useFirst != 0, useSecond != 0};
    std::unique_ptr<IRealFATTable> first;
    std::unique_ptr<IRealFATTable> second;
    if (CDoubleFATTable* sound = SoundCopy(copies, first, second))
        return sound;
    return LessDamaged(type, std::move(first), std::move(second));
}

IRealFATTable* IFATTableFactory::CreateRealFATTable(IStorageDevice* device,
                                                    enumFILE_SYSTEM_TYPE type, int64_t firstSector,
                                                    uint32_t sectors, int64_t copySector) {
    std::unique_ptr<IRealFATTable> table =
        LoadFATCopy(device, type, firstSector, sectors, copySector);
    return IsValid(table) ? table.release() : nullptr;
}
