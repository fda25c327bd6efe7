#include "APFSContainerParser.h"

#include "APFSBlockReader.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>

using apfs::NodeEntry;

namespace {

constexpr size_t kContainerBufferBytes = 128 * 1024;
constexpr size_t kMostNameLength = 4095;
constexpr uint64_t kNoParent = APFSFileNode::kNoParent;
// Ids given to nodes of a second version of an object: far above any object
// id (56 bits at most, container index in bits 32..47), numbered in the order
// the versions are met so that a scan gives the same ids every time.
constexpr uint64_t kVersionIdBase = uint64_t{1} << 62;
// Tree nodes kept while no live tree is known; a device full of stray nodes
// is not followed further.
constexpr size_t kMostUnplacedNodes = size_t{1} << 20;

constexpr const char* kUncheckedDeleted =
    "the deleted files whose blocks it records are copied without being checked against it";
constexpr apfs::ReadPurpose kSpaceManagerRead{"APFS space manager", kUncheckedDeleted};
constexpr apfs::ReadPurpose kSpaceBitmapRead{"APFS space manager bitmap", kUncheckedDeleted};

// What the objects an object map node maps are: those of a leaf are the
// map's own (a tree's nodes, the container's volume superblocks), those
// above it lower nodes of the map.
const apfs::ReadPurpose* MappedObjects(const uint8_t* mapNode, const apfs::ReadPurpose& ofLeaf) {
    return apfs::NodeView::Of(mapNode).IsLeaf() ? &ofLeaf : &apfs::kMapNodeRead;
}

uint64_t Distance(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

// "0x<digits>-dead": the name a tree keeps for a dead version of an entry.
bool ReadDeadName(const std::string& name, long long& number) {
    int used = 0;
    return name.size() > 7 && std::sscanf(name.c_str(), "0x%lld-dead%n", &number, &used) == 1 &&
           static_cast<size_t>(used) == name.size();
}

}  // namespace

APFSContainerParser::APFSContainerParser(APFSDelegate* delegate, uint32_t index,
                                         uint64_t startSector)
    : delegate_(delegate),
      index_(index),
      buffer_(kContainerBufferBytes, 0),
      startSector_(startSector) {}

APFSContainerParser::~APFSContainerParser() = default;

void APFSContainerParser::SetSectorSize(int sectorSize) {
    if (sectorSize >= 512)
        sectorSize_ = static_cast<uint32_t>(sectorSize);
}

uint64_t APFSContainerParser::Id(uint64_t objectId) const {
    return (objectId & apfs::kObjectIdMask) | uint64_t{index_} << 32;
}

bool APFSContainerParser::Read(uint64_t block, const apfs::ReadPurpose* purpose) {
    return delegate_->ReadBlocks(this, block, static_cast<int32_t>(apfs::kBlockSize),
                                 buffer_.data(), nullptr, purpose) != 0;
}

apfs::BlockReader APFSContainerParser::BlockReader(const apfs::ReadPurpose* purpose) {
    return [this, purpose](uint64_t block, uint8_t* out) {
        return delegate_->ReadBlocks(this, block, static_cast<int32_t>(apfs::kBlockSize), out,
                                     nullptr, purpose) != 0;
    };
}

bool APFSContainerParser::ReadInPart(uint64_t block, apfs::LostSectors& lost,
                                     const apfs::ReadPurpose* purpose) {
    lost = {};
    return delegate_->ReadBlocks(this, block, static_cast<int32_t>(apfs::kBlockSize),
                                 buffer_.data(), &lost, purpose) != 0;
}

bool APFSContainerParser::BlockAt(uint64_t sector, uint64_t& block) const {
    if (sector < startSector_)
        return false;
    const unsigned __int128 bytes = (unsigned __int128)(sector - startSector_) * sectorSize_;
    if (bytes % apfs::kBlockSize != 0)
        return false;
    block = static_cast<uint64_t>(bytes / apfs::kBlockSize);
    return true;
}

void APFSContainerParser::NameAfter(const uint8_t* volumeSuperblock) {
    if (!name_.empty())
        return;
    name_ = apfs::VolumeName(volumeSuperblock) + "_" + std::to_string(index_);
    if (name_.size() > kMostNameLength)
        name_.resize(kMostNameLength);
}

bool APFSContainerParser::ResolvesObjectMap(const uint8_t* superblock) {
    const uint64_t map = apfs::ContainerInfo::Of(superblock).omapOid;
    return Read(map, &apfs::kContainerMapRead) && apfs::IsObjectMapAt(buffer_.data(), map);
}

std::vector<uint8_t> APFSContainerParser::NewestSuperblock(const uint8_t* found) {
    const apfs::ContainerInfo expected = apfs::ContainerInfo::Of(found);
    const auto usable = [&](const uint8_t* block) {
        const apfs::ContainerInfo info = apfs::ContainerInfo::Of(block);
        return apfs::IsContainerSuperblock(block) &&
               apfs::HasValidChecksum(block, apfs::kBlockSize) &&
               std::equal(info.uuid, info.uuid + 16, expected.uuid);
    };
    std::vector<uint8_t> block(apfs::kBlockSize);
    // The container's own first block is the newest superblock when it is whole.
    if (Read(0) && usable(buffer_.data())) {
        block.assign(buffer_.begin(), buffer_.begin() + apfs::kBlockSize);
        if (ResolvesObjectMap(block.data()))
            return block;
    }
    std::vector<uint8_t> newest(found, found + apfs::kBlockSize);
    if (!expected.descContiguous)
        return newest;
    const uint32_t count = std::min(expected.descBlocks, apfs::kMostDescriptorBlocks);
    for (uint32_t i = 0; i < count && delegate_->IsContinue(); ++i) {
        if (!Read(expected.descBase + i) || !usable(buffer_.data()))
            continue;
        block.assign(buffer_.begin(), buffer_.begin() + apfs::kBlockSize);
        if (apfs::ContainerInfo::Of(block.data()).xid >
                apfs::ContainerInfo::Of(newest.data()).xid &&
            ResolvesObjectMap(block.data())) {
            newest = block;
        }
    }
    return newest;
}

int APFSContainerParser::ParseContainer(const uint8_t* found) {
    std::vector<uint8_t> newest;
    if (found != nullptr) {
        newest = NewestSuperblock(found);
    } else {
        if (!Read(0))
            return -1;
        newest.assign(buffer_.begin(), buffer_.begin() + apfs::kBlockSize);
    }
    const apfs::ContainerInfo info = apfs::ContainerInfo::Of(newest.data());
    if (info.blockSize < apfs::kBlockSize || !apfs::IsPlausibleAPFSObject(newest.data()))
        return -2;
    blockSize_ = info.blockSize;
    blockCount_ = info.blockCount;
    std::copy(info.uuid, info.uuid + 16, uuid_);
    unsigned __int128 sectors = (unsigned __int128)blockCount_ * apfs::kBlockSize / sectorSize_;
    totalSectors_ = sectors > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sectors);

    spaceMapRead_ = spaceMap_.Load(newest.data(), BlockReader(&kSpaceManagerRead));
    std::vector<uint64_t> maps = apfs::CheckpointObjectMaps(newest.data(), BlockReader());
    for (uint64_t map : maps) {
        if (!delegate_->IsContinue())
            break;
        WalkContainerMap(map, map == maps.front());
    }
    EndLiveWalk();
    return 0;
}

void APFSContainerParser::EndLiveWalk() {
    waitingForTree_ = liveVolumes_.empty();
    history_ = !waitingForTree_;
}

void APFSContainerParser::WalkContainerMap(uint64_t map, bool newest) {
    if (!Read(map, &apfs::kContainerMapRead))
        return;
    // A map that reads but fails its checks is as lost as an unreadable one.
    if (!apfs::IsObjectMapAt(buffer_.data(), map)) {
        if (newest)
            delegate_->NoteDamaged(this, map, apfs::kContainerMapRead);
        return;
    }
    std::deque<uint64_t> nodes{apfs::Read64(buffer_.data() + apfs::kOmapTreeOid)};
    std::unordered_set<uint64_t> seen;
    std::unordered_set<uint64_t> readHere;
    while (!nodes.empty() && delegate_->IsContinue()) {
        const uint64_t address = nodes.front();
        nodes.pop_front();
        if (!seen.insert(address).second || !Read(address, &apfs::kMapNodeRead) ||
            !apfs::IsPlausibleAPFSObject(buffer_.data()) ||
            apfs::ObjectHeader::Of(buffer_.data()).subtype != apfs::kSubtypeObjectMap) {
            continue;
        }
        const std::vector<uint64_t> mapped = apfs::ObjectMapAddresses(buffer_.data());
        const apfs::ReadPurpose* purpose =
            MappedObjects(buffer_.data(), apfs::kVolumeSuperblockRead);
        for (uint64_t volume : mapped) {
            if (!delegate_->IsContinue())
                return;
            if (volume == 0 || volume >= blockCount_ || !Read(volume, purpose))
                continue;
            if (!apfs::IsPlausibleAPFSObject(buffer_.data()) ||
                !apfs::HasValidChecksum(buffer_.data(), apfs::kBlockSize)) {
                if (newest && purpose == &apfs::kVolumeSuperblockRead)
                    delegate_->NoteDamaged(this, volume, *purpose);
                continue;
            }
            const apfs::ObjectHeader header = apfs::ObjectHeader::Of(buffer_.data());
            if (header.subtype == apfs::kSubtypeObjectMap) {
                nodes.push_back(volume);  // a lower level of a larger map
            } else if (apfs::IsVolumeSuperblock(buffer_.data())) {
                // A volume is live in the newest checkpoint whose copy of it
                // and of its object map can be read; what older checkpoints
                // hold of it is history.
                history_ = liveVolumes_.count(header.oid) != 0;
                NameAfter(buffer_.data());
                if (WalkVolume(buffer_.data()) && !history_)
                    readHere.insert(header.oid);
            }
        }
    }
    liveVolumes_.insert(readHere.begin(), readHere.end());
}

int APFSContainerParser::ParseVolume(uint64_t block) {
    if (!Read(block, &apfs::kVolumeSuperblockRead))
        return -1;
    if (!apfs::IsPlausibleAPFSObject(buffer_.data()))
        return -2;
    NameAfter(buffer_.data());
    const uint64_t volume = apfs::ObjectHeader::Of(buffer_.data()).oid;
    if (WalkVolume(buffer_.data()))
        liveVolumes_.insert(volume);
    return 0;
}

bool APFSContainerParser::WalkVolume(const uint8_t* volumeSuperblock) {
    const uint64_t map = apfs::Read64(volumeSuperblock + apfs::kVolumeOmapOid);
    const uint64_t root = apfs::Read64(volumeSuperblock + apfs::kVolumeRootTreeOid);
    if (!Read(map, &apfs::kVolumeMapRead))
        return false;
    if (!apfs::IsObjectMapAt(buffer_.data(), map)) {
        if (!history_)
            delegate_->NoteDamaged(this, map, apfs::kVolumeMapRead);
        return false;
    }
    bool treeRead = false;
    std::deque<std::pair<uint64_t, const apfs::ReadPurpose*>> work{
        {apfs::Read64(buffer_.data() + apfs::kOmapTreeOid), &apfs::kMapNodeRead}};
    while (!work.empty()) {
        if (!delegate_->IsContinue())
            return treeRead;
        const auto [address, purpose] = work.front();
        work.pop_front();
        apfs::LostSectors lost;
        if ((blockCount_ != 0 && address >= blockCount_) || !visited_.insert(address).second ||
            !ReadInPart(address, lost, purpose) || !apfs::IsPlausibleAPFSObject(buffer_.data())) {
            continue;
        }
        const apfs::ObjectHeader header = apfs::ObjectHeader::Of(buffer_.data());
        if (header.subtype == apfs::kSubtypeFileSystemTree) {
            if (apfs::NodeView::Of(buffer_.data()).keyCount < apfs::kMostNodeEntries) {
                if (!history_)
                    gaps_.AddLiveNode(buffer_.data(), lost);
                ReadRecords(buffer_.data(), address, lost);
                treeRead = true;
            }
        } else if (header.subtype == apfs::kSubtypeObjectMap && !lost.Any()) {
            // A map read in part could name any block: only whole ones are followed.
            const apfs::ReadPurpose* mapped = MappedObjects(buffer_.data(), apfs::kTreeNodeRead);
            for (uint64_t next : apfs::ObjectMapAddresses(buffer_.data())) {
                if (!visited_.count(next))
                    work.emplace_back(next, mapped);
            }
        }
    }
    if (treeRead && !history_)
        gaps_.EndTrees({root});
    return treeRead;
}

void APFSContainerParser::ScanBlock(uint64_t sector, const uint8_t* data,
                                    const apfs::LostSectors& lost) {
    uint64_t block = 0;
    if (!BlockAt(sector, block) || block >= blockCount_)
        return;
    const apfs::ObjectHeader header = apfs::ObjectHeader::Of(data);
    if (header.oid == 0 || header.oid >= blockCount_)
        return;
    // A physical node stores its own address.
    if (header.IsPhysical() && header.oid != block)
        return;
    // Roots are looked at only to find the live tree.
    const bool root = waitingForTree_ && header.type == apfs::kTypeBTreeRoot;
    if ((header.type != apfs::kTypeBTreeNode && !root) ||
        header.subtype != apfs::kSubtypeFileSystemTree || visited_.count(block) ||
        apfs::NodeView::Of(data).keyCount >= apfs::kMostNodeEntries) {
        return;
    }
    if (waitingForTree_)
        KeepUnplaced(data, block, lost);
    else
        ReadRecords(data, block, lost);
}

void APFSContainerParser::KeepUnplaced(const uint8_t* node, uint64_t block,
                                       const apfs::LostSectors& lost) {
    if (unplaced_.size() >= kMostUnplacedNodes)
        return;
    const apfs::ObjectHeader header = apfs::ObjectHeader::Of(node);
    const apfs::NodeView view = apfs::NodeView::Of(node);
    UnplacedNode kept{block, header.oid, header.xid, view.IsRoot(), {}};
    if (!view.IsLeaf()) {
        for (const apfs::TableEntry& table : apfs::TableEntries(node, lost)) {
            if (table.read && table.entry.valueLength >= 8)
                kept.children.push_back(apfs::Read64(node + table.entry.valueOffset));
        }
    }
    unplaced_.push_back(std::move(kept));
}

// The live tree is what the newest version of each root reaches through the
// newest versions of the nodes it names; every other node is older. With no
// root found, no node can be shown to be live or gone: all are older nodes of
// unknown state.
void APFSContainerParser::PlaceUnplaced() {
    waitingForTree_ = false;
    std::unordered_map<uint64_t, size_t> newest;  // object id: position in unplaced_
    for (size_t i = 0; i < unplaced_.size(); ++i) {
        const auto [at, added] = newest.try_emplace(unplaced_[i].oid, i);
        if (!added && unplaced_[i].xid > unplaced_[at->second].xid)
            at->second = i;
    }
    std::vector<bool> live(unplaced_.size(), false);
    std::deque<size_t> work;
    std::vector<uint64_t> roots;
    for (const auto& [oid, position] : newest) {
        if (unplaced_[position].root) {
            work.push_back(position);
            roots.push_back(oid);
        }
    }
    while (!work.empty()) {
        const size_t position = work.front();
        work.pop_front();
        if (live[position])
            continue;
        live[position] = true;
        for (uint64_t child : unplaced_[position].children) {
            const auto found = newest.find(child);
            if (found != newest.end() && !live[found->second])
                work.push_back(found->second);
        }
    }
    history_ = false;
    for (size_t i = 0; i < unplaced_.size() && delegate_->IsContinue(); ++i) {
        if (live[i])
            ReadUnplaced(unplaced_[i].block);
    }
    if (roots.empty())
        gaps_.LoseAll();
    else
        gaps_.EndTrees(roots);
    history_ = true;
    for (size_t i = 0; i < unplaced_.size() && delegate_->IsContinue(); ++i) {
        if (!live[i])
            ReadUnplaced(unplaced_[i].block);
    }
    unplaced_.clear();
}

void APFSContainerParser::ReadUnplaced(uint64_t block) {
    apfs::LostSectors lost;
    if (!visited_.insert(block).second || !ReadInPart(block, lost, &apfs::kTreeNodeRead))
        return;
    const apfs::ObjectHeader header = apfs::ObjectHeader::Of(buffer_.data());
    if ((header.type == apfs::kTypeBTreeNode || header.type == apfs::kTypeBTreeRoot) &&
        header.subtype == apfs::kSubtypeFileSystemTree &&
        apfs::NodeView::Of(buffer_.data()).keyCount < apfs::kMostNodeEntries) {
        if (!history_)
            gaps_.AddLiveNode(buffer_.data(), lost);
        ReadRecords(buffer_.data(), block, lost);
    }
}

void APFSContainerParser::ReadRecords(const uint8_t* node, uint64_t block,
                                      const apfs::LostSectors& lost) {
    const uint64_t rank = history_ ? apfs::ObjectHeader::Of(node).xid : APFSFileNode::kLiveRank;
    if (!history_)
        liveNodeBlocks_.push_back(block);
    for (const apfs::TableEntry& table : apfs::TableEntries(node, lost)) {
        if (!delegate_->IsContinue())
            return;
        // What lay in a sector that could not be read is not known.
        if (!table.read)
            continue;
        const NodeEntry& entry = table.entry;
        APFSFileNode* found = nullptr;
        switch (apfs::RecordTypeOf(node, entry)) {
            case apfs::RecordType::kFileExtent:
                found = TakeExtent(node, entry, block, rank);
                break;
            case apfs::RecordType::kInode:
                found = TakeInode(node, entry, block);
                break;
            case apfs::RecordType::kDirRecord:
                found = TakeDirRecord(node, entry, block);
                break;
            case apfs::RecordType::kOther:
                break;
        }
        if (found != nullptr)
            Offer(found);
    }
}

APFSFileNode* APFSContainerParser::TakeExtent(const uint8_t* node, const NodeEntry& entry,
                                              uint64_t block, uint64_t rank) {
    apfs::FileExtent extent;
    if (!apfs::ParseFileExtent(node, entry, extent))
        return nullptr;
    const uint64_t id = Id(extent.objectId);
    const bool unknown =
        MayBeLive(extent.objectId, apfs::kRecordFileExtent, extent.objectId, apfs::kRecordInode);
    const Match match = Find(files_, id, kNoParent, {}, 0, block);
    APFSFileNode* file = match.exact ? match.exact : match.chosen;
    if (file == nullptr)
        file = NewNode(id, kNoParent, {}, false, block, match, unknown);
    else
        MarkOlder(file, unknown);
    file->block = block;
    if (!file->TakeExtentVersion(rank))
        return file;
    // Data placed past what the container holds is damage, as an inode's
    // size past it is: such an extent ends there.
    uint64_t length = extent.length;
    const unsigned __int128 capacity = (unsigned __int128)totalSectors_ * sectorSize_;
    if (totalSectors_ != 0) {
        if (extent.logicalOffset >= capacity)
            return file;
        length = static_cast<uint64_t>(
            std::min<unsigned __int128>(length, capacity - extent.logicalOffset));
    }
    const uint64_t count = length / sectorSize_ + (length % sectorSize_ != 0);
    int64_t first = kHoleDataRun;  // a sparse hole reads as zeros
    if (extent.physicalBlock != 0) {
        const unsigned __int128 sector =
            (unsigned __int128)extent.physicalBlock * apfs::kBlockSize / sectorSize_;
        // Blocks past the container's end hold no data of it.
        if (sector > INT64_MAX ||
            (totalSectors_ != 0 && (sector > totalSectors_ || count > totalSectors_ - sector))) {
            first = kUnknownDataRun;
        } else {
            first = static_cast<int64_t>(sector);
        }
    }
    file->AddExtent(first, count, sectorSize_, extent.logicalOffset);
    return file;
}

APFSFileNode* APFSContainerParser::TakeInode(const uint8_t* node, const NodeEntry& entry,
                                             uint64_t block) {
    apfs::Inode inode;
    if (!apfs::ParseInode(node, entry, inode))
        return nullptr;
    const std::string& name = inode.name;
    if (name.empty())
        return nullptr;
    const uint64_t parent = Id(inode.parentId);
    const bool unknown =
        MayBeLive(inode.objectId, apfs::kRecordInode, inode.parentId, apfs::kRecordDirectory, name);
    APFSFileNode* found = NodeFor(Id(inode.privateId), parent, name, inode.directory,
                                  inode.createTime, block, unknown);
    if ((found->IsFolder() || !history_) && !found->Has(APFSFileNode::kReported) &&
        found->parentNode == nullptr) {
        LinkToParent(found, parent, block);
    }
    // A size past what the container holds is damage; the extents found
    // tell the rest, and a copy ends where they do.
    uint64_t size = inode.size;
    const unsigned __int128 capacity = (unsigned __int128)totalSectors_ * sectorSize_;
    if (totalSectors_ != 0 && size > capacity)
        size = static_cast<uint64_t>(capacity);
    if ((size != 0 && found->Size() == 0) ||
        (found->Name() == name && found->creationTime == inode.createTime &&
         found->Size() < size)) {
        found->SetSize(size);
    }
    if (inode.sparse && !found->IsFolder())
        found->SetSparseBytes(inode.sparseBytes, sectorSize_);
    if (found->Name().empty())
        found->SetDisplayName(name);
    // Times a directory entry gave stand only until an inode is met.
    if (found->creationTime == 0 || !found->Has(APFSFileNode::kInodeSeen)) {
        found->creationTime = 0;
        for (uint64_t time : {inode.createTime, inode.modTime, inode.changeTime}) {
            if (apfs::IsPlausibleTime(time)) {
                found->creationTime = time;
                break;
            }
        }
        found->modificationTime = inode.changeTime;
        found->accessTime = inode.accessTime;
    }
    found->Set(APFSFileNode::kInodeSeen);
    // A later container's root folder is shown as a folder of its own.
    if (index_ != 0 && (inode.objectId & apfs::kObjectIdMask) == 2)
        ShowAsContainerFolder(found);
    return found;
}

APFSFileNode* APFSContainerParser::TakeDirRecord(const uint8_t* node, const NodeEntry& entry,
                                                 uint64_t block) {
    apfs::DirRecord record;
    if (!apfs::ParseDirRecord(node, entry, record))
        return nullptr;
    const std::string& name = record.name;
    const uint64_t parent = Id(record.parentId);
    const bool unknown =
        MayBeLive(record.parentId, apfs::kRecordDirectory, record.fileId, apfs::kRecordInode, name);
    APFSFileNode* found = NodeFor(Id(record.fileId), parent, name, record.directory,
                                  record.dateAdded, block, unknown);
    if (found->IsFolder() && !found->Has(APFSFileNode::kReported) && found->parentNode == nullptr) {
        LinkToParent(found, parent, block);
    }
    if (index_ == 0 || record.fileId != 2) {
        if (found->Name().empty()) {
            found->SetIsDirectory(record.directory);
            found->SetDisplayName(name);
        }
        // Until an inode gives the times, the entry's date stands for them.
        if (found->creationTime == 0 || !found->Has(APFSFileNode::kInodeSeen)) {
            found->creationTime = record.dateAdded;
            found->modificationTime = record.dateAdded;
        }
    } else {
        ShowAsContainerFolder(found);
    }
    return found;
}

bool APFSContainerParser::MayBeLive(uint64_t objectId, uint8_t type, uint64_t otherId,
                                    uint8_t otherType, const std::string& name) const {
    const auto named = [&](uint8_t kind) {
        return kind == apfs::kRecordDirectory ? name : std::string();
    };
    return history_ && (gaps_.MayHold(objectId, type, named(type)) ||
                        gaps_.MayHold(otherId, otherType, named(otherType)));
}

void APFSContainerParser::MarkOlder(APFSFileNode* node, bool stateUnknown) {
    // Only a node the older nodes made deleted can turn out to be unknown.
    if (stateUnknown && node->Has(APFSFileNode::kDeleted))
        node->MarkStateUnknown();
}

size_t APFSContainerParser::UnknownStateCount() const {
    return static_cast<size_t>(std::count_if(owned_.begin(), owned_.end(), [](const auto& node) {
        return node->Has(APFSFileNode::kStateUnknown) && node->Has(APFSFileNode::kReported);
    }));
}

void APFSContainerParser::ShowAsContainerFolder(APFSFileNode* node) {
    node->SetParentNodeID(2);
    if (!name_.empty())
        node->SetDisplayName(name_);
}

APFSFileNode* APFSContainerParser::NodeFor(uint64_t id, uint64_t parent, const std::string& name,
                                           bool folder, uint64_t time, uint64_t block,
                                           bool stateUnknown) {
    const Match match = Find(folder ? folders_ : files_, id, parent, name, time, block);
    if (match.exact) {
        match.exact->block = block;
        MarkOlder(match.exact, stateUnknown);
        return match.exact;
    }
    if (match.chosen == nullptr || folder)
        return NewNode(id, parent, name, folder, block, match, stateUnknown);
    // A file met by its extents first: its parent comes with this record. A
    // candidate that already has another parent is another version.
    APFSFileNode* candidate = match.chosen;
    if (candidate->apfsParent != kNoParent)
        return NewNode(id, parent, name, folder, block, match, stateUnknown);
    MarkOlder(candidate, stateUnknown);
    candidate->apfsParent = parent;
    candidate->SetParentNodeID(static_cast<int64_t>(parent));
    candidate->block = block;
    return candidate;
}

APFSContainerParser::Match APFSContainerParser::Find(NodeMap& map, uint64_t id, uint64_t parent,
                                                     const std::string& name, uint64_t time,
                                                     uint64_t block) const {
    Match match;
    uint64_t window = 4096;
    const auto [first, last] = map.equal_range(id);
    for (auto it = first; it != last; ++it) {
        APFSFileNode* candidate = it->second;
        match.lastLooked = candidate;
        if (candidate->apfsParent == parent &&
            ((candidate->apfsId & 0xFFFFFFFF) < 5 || name.find(candidate->Name()) != name.npos)) {
            match.exact = candidate;
            return match;
        }
        const uint64_t blocks = candidate->Size() / apfs::kBlockSize;
        if (window > 256 && blocks > window - 256)
            window = blocks + 256;
        const uint64_t distance = Distance(block, candidate->block);
        if (distance < window || (time != 0 && candidate->creationTime == time)) {
            match.chosen = candidate;
            window = distance;
        }
    }
    return match;
}

APFSFileNode* APFSContainerParser::NewNode(uint64_t id, uint64_t parent, const std::string& name,
                                           bool folder, uint64_t block, const Match& match,
                                           bool stateUnknown) {
    auto owned = std::make_unique<APFSFileNode>();
    APFSFileNode* node = owned.get();
    owned_.push_back(std::move(owned));
    node->sequence = nextSequence_++;
    std::string shown = name;
    long long number = 0;
    if (match.chosen != nullptr && ReadDeadName(name, number))
        shown = (match.chosen->Name() + "-" + std::to_string(number)).substr(0, 1999);
    node->SetIsDirectory(folder);
    node->SetBelongedPartition(static_cast<uint16_t>(index_));
    const bool anotherVersion = match.lastLooked != nullptr;
    node->SetNodeId(static_cast<int64_t>(
        anotherVersion ? kVersionIdBase | uint64_t{index_} << 40 | nextVersionId_++ : id));
    node->SetParentNodeID(static_cast<int64_t>(parent));
    node->block = block;
    node->apfsId = id;
    node->apfsParent = parent;
    node->SetDisplayName(shown);
    if (history_)
        node->MarkDeleted();
    MarkOlder(node, stateUnknown);
    if (match.lastLooked != nullptr && match.lastLooked->HasExtents())
        node->CopyExtentsFrom(*match.lastLooked);
    (folder ? folders_ : files_).emplace(id, node);
    return node;
}

void APFSContainerParser::LinkToParent(APFSFileNode* node, uint64_t parent, uint64_t block) {
    APFSFileNode* closest = nullptr;
    const auto [first, last] = folders_.equal_range(parent);
    for (auto it = first; it != last; ++it) {
        if (it->second == node)
            continue;
        if (closest == nullptr ||
            Distance(block, it->second->block) < Distance(block, closest->block)) {
            closest = it->second;
        }
    }
    node->apfsParent = parent;
    if (closest == nullptr)
        node->SetParentNodeID(static_cast<int64_t>(parent));
    else
        closest->AddChildNode(node);
}

void APFSContainerParser::Offer(APFSFileNode* node) {
    if (node->Has(APFSFileNode::kReported))
        return;
    if (node->IsReady(false)) {
        pending_.erase(node->sequence);
        delegate_->OnFileFound(node);
    } else {
        pending_.emplace(node->sequence, node);
    }
}

void APFSContainerParser::Finish(uint64_t limitSector) {
    const bool force = limitSector == kForce;
    if (force && waitingForTree_)
        PlaceUnplaced();
    uint64_t limit = 0;
    if (!force && limitSector > startSector_)
        limit = (limitSector - startSector_) * sectorSize_ / apfs::kBlockSize;
    std::vector<uint64_t> reported;
    for (auto& [sequence, node] : pending_) {
        if (node->Has(APFSFileNode::kReported)) {
            reported.push_back(sequence);
            continue;
        }
        if (node->parentNode == nullptr && node->GetParentNodeID() != -1)
            LinkToParent(node, static_cast<uint64_t>(node->GetParentNodeID()),
                         force ? node->block : limit);
        if (!node->IsFolder() && !node->HasExtents()) {
            const auto [first, last] = files_.equal_range(node->apfsId);
            for (auto it = first; it != last; ++it) {
                if (it->second != node && it->second->HasExtents() &&
                    it->second->creationTime == node->creationTime) {
                    node->CopyExtentsFrom(*it->second);
                    break;
                }
            }
        }
        if (!node->IsReady(force))
            continue;
        delegate_->OnFileFound(node);
        reported.push_back(sequence);
    }
    for (uint64_t sequence : reported)
        pending_.erase(sequence);
    if (force)
        SettlePlacement();
}

std::vector<std::pair<uint64_t, uint64_t>> APFSContainerParser::LiveSectors() const {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // first sector, end
    for (uint64_t block : liveNodeBlocks_) {
        ranges.emplace_back(block * apfs::kBlockSize / sectorSize_,
                            ((block + 1) * apfs::kBlockSize + sectorSize_ - 1) / sectorSize_);
    }
    for (const auto& node : owned_) {
        if (node->IsFolder() || node->OnlyInOlderNodes() || !node->ExtentsAreLive())
            continue;
        for (const auto& [offset, run] : node->Extents()) {
            if (run.firstCluster >= 0 && run.clusterCount != 0) {
                const auto first = static_cast<uint64_t>(run.firstCluster);
                ranges.emplace_back(first, first + run.clusterCount);
            }
        }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

// A file only older tree nodes hold keeps the blocks it had then; where the
// live tree now gives them to a file or to its own nodes, they hold newer
// data. A live file whose extents only older nodes gave may have moved since.
void APFSContainerParser::SettlePlacement() {
    const std::vector<std::pair<uint64_t, uint64_t>> live = LiveSectors();
    const auto taken = [&live](uint64_t sector) {
        const auto after =
            std::upper_bound(live.begin(), live.end(), sector,
                             [](uint64_t value, const std::pair<uint64_t, uint64_t>& range) {
                                 return value < range.first;
                             });
        return after != live.begin() && sector < std::prev(after)->second;
    };
    const apfs::BlockReader reader = BlockReader(&kSpaceBitmapRead);
    // Blocks the space manager may have given to newer data, snapshots among
    // them, keep their bytes: only the count of the copy tells the doubt.
    const auto vouched = [&](uint64_t sector, uint64_t sectors) {
        const uint64_t first = sector * sectorSize_ / apfs::kBlockSize;
        const uint64_t end =
            ((sector + sectors) * sectorSize_ + apfs::kBlockSize - 1) / apfs::kBlockSize;
        return spaceMapRead_ && spaceMap_.IsFree(first, end - first, reader);
    };
    for (const auto& node : owned_) {
        if (node->IsFolder() || !node->HasExtents())
            continue;
        if (node->OnlyInOlderNodes()) {
            node->MarkTakenSectors(taken, UINT64_MAX);
            node->CheckDataAgainst(vouched);
            if (node->Has(APFSFileNode::kReported) && node->Has(APFSFileNode::kDeleted) &&
                node->GetPlacementDoubt() != PlacementDoubt::kNone) {
                ++uncheckedDeleted_;
            }
        } else if (!node->ExtentsAreLive()) {
            node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        }
    }
}
