#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineTypes.h"
#include "FileSystemSearcher.h"
#include "NTFSExtentLists.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSName.h"
#include "NTFSRecordSalvage.h"

// Attribute word bits of a found NTFS file.
enum : uint16_t {
    kNTFSAttributeReadOnly = 0x01,
    kNTFSAttributeHidden = 0x02,
    kNTFSAttributeSystem = 0x04,
    kNTFSAttributeDirectory = 0x10,
    kNTFSAttributeArchive = 0x20,
    kNTFSAttributeEncrypted = 0x40,
    kNTFSAttributeCompressed = 0x800,
};
// State bit 0: the record is not in use.
constexpr uint16_t kNTFSStateDeleted = 0x01;

// Releases an extent list a unique_ptr holds.
struct ReleaseDataRunList {
    void operator()(IDataRunList* list) const { list->Release(); }
};
using OwnedDataRunList = std::unique_ptr<IDataRunList, ReleaseDataRunList>;

// What the builder fills from one FILE record.
struct CNTFSFilePropertiesStruct {
    std::string name;  // UTF-8
    int64_t size = 0;
    uint16_t attribute = 0;
    _FILETIME creationTime = 0;
    _FILETIME modificationTime = 0;
    _FILETIME lastAccessTime = 0;
    _FILETIME recordChangeTime = 0;  // 0 when the record does not say
    uint8_t state = 0;
    int64_t recordSector = 0;
    OwnedDataRunList extents;  // null without any
    int64_t recordIndex = 0;
    int64_t unlocated = 0;  // bytes the recorded size claims past the extents
    // {VCN, count} of the clusters the file has whose place is not known: the
    // extents leave them out, and the clusters after keep their VCNs.
    std::vector<std::pair<int64_t, int64_t>> unknown;
};

// The facts of one found NTFS file.
class CNTFSFileProperties : public IFileProperties {
public:
    static CNTFSFileProperties* Create() { return new CNTFSFileProperties(); }
    static void Destory(CNTFSFileProperties* properties) { delete properties; }

    // Takes the name and the extents; the extension list is left as it is.
    void Init(CNTFSFilePropertiesStruct&& record);

    uint16_t GetFileNameLength() override { return static_cast<uint16_t>(name_.size()); }
    void SetFileName(const char* name) override;
    const char* GetFileName() override { return name_.c_str(); }
    int64_t GetFileSize() override { return size_; }
    uint32_t GetAttribute() override { return attribute_; }
    std::string GetRawFileCreateTime() override { return std::string(); }
    _FILETIME GetCreationTime() override { return creationTime_; }
    _FILETIME GetModificationTime() override { return modificationTime_; }
    _FILETIME GetLastAccessTime() override { return lastAccessTime_; }
    // When the FILE record last changed, 0 when unknown: of two records that
    // name the same clusters, the one changed later wrote them last.
    _FILETIME GetRecordChangeTime() const { return recordChangeTime_; }
    uint16_t GetState() override { return state_ & 0xFF; }
    void SetState(uint16_t state) override { state_ = state; }
    // A new unpacked list the caller releases, or null.
    IDataRunList* GetDataRunList() override;
    // The extents themselves, given up: a found file's node keeps its runs
    // once.
    IDataRunList* TakeDataRunList();
    IFileProperties* Clone() override;

    // Replaces the extents with a copy of `list` as NTFS keeps them: every
    // range not on disk a hole, contiguous runs merged (the caller keeps
    // `list`); null is ignored.
    void SetDataRunList(IDataRunList* list);
    void SetFileSize(int64_t size) { size_ = size; }
    void SetAttribute(uint16_t attribute) { attribute_ = attribute; }
    int64_t GetFileRecordStartSector() const { return recordSector_; }
    void SetFileRecordStartSector(int64_t sector) { recordSector_ = sector; }
    const ExtendFileRecordInfoList& GetExtendFileRecordInfoList() const { return extensions_; }
    void SetExtendFileRecordInfoList(ExtendFileRecordInfoList list) {
        extensions_ = std::move(list);
    }
    int64_t GetFileRecordIndex() const { return recordIndex_; }
    bool IsResidentData() const { return extents_ && extents_->IsResident(); }
    // Bytes the recorded size claimed past the extents (the size was cut to them).
    int64_t GetUnlocatedBytes() const { return unlocated_; }
    void SetUnlocatedBytes(int64_t bytes) { unlocated_ = bytes; }
    // {VCN, count} of the file's clusters whose place is not known, ascending.
    const std::vector<std::pair<int64_t, int64_t>>& GetUnknownClusters() const { return unknown_; }
    void SetUnknownClusters(std::vector<std::pair<int64_t, int64_t>> unknown) {
        unknown_ = std::move(unknown);
    }

private:
    std::string name_;
    int64_t size_ = 0;
    uint16_t attribute_ = 0;
    _FILETIME creationTime_ = 0;
    _FILETIME modificationTime_ = 0;
    _FILETIME lastAccessTime_ = 0;
    _FILETIME recordChangeTime_ = 0;
    uint16_t state_ = 0;
    int64_t recordSector_ = 0;
    OwnedDataRunList extents_;
    ExtendFileRecordInfoList extensions_;
    int64_t recordIndex_ = 0;
    int64_t unlocated_ = 0;
    std::vector<std::pair<int64_t, int64_t>> unknown_;
};

// Builds the properties of a file from its FILE record and extension records.
class CNTFSFilePropertiesBuilder {
    static bool FieldsFromIndexKey(const uint8_t* key, uint32_t length, uint32_t clusterBytes,
                                   NTFSNameConverter* names, CNTFSFilePropertiesStruct& fields);

public:
    // Null without a usable file name. `parent` gets the parent folder's record
    // number; `names` (optional) is the scan's name converter.
    static CNTFSFileProperties* BuildFileProperties(int64_t recordSector,
                                                    CNTFSMultiFileRecord& record,
                                                    int64_t bytesPerCluster, int64_t* parent,
                                                    NTFSNameConverter* names = nullptr);
    static bool BuildFilePropertiesFrom0x30(CNTFSMultiFileRecord& record,
                                            CNTFSFilePropertiesStruct& out, int64_t* parent,
                                            NTFSNameConverter* names = nullptr);
    static void BuildFilePropertiesFrom0x10(CNTFSMultiFileRecord& record,
                                            CNTFSFilePropertiesStruct& out);
    static void BuildFilePropertiesFrom0x80(CNTFSMultiFileRecord& record,
                                            CNTFSFilePropertiesStruct& out,
                                            int64_t bytesPerCluster);
    // What a folder's index entry (`key`, a file-name value of `length`
    // bytes) tells of a file whose record could not be read: its name, size,
    // times and whether it is a folder; where a file's data lie is unknown.
    // Null for a key without a name.
    static CNTFSFileProperties* BuildFilePropertiesFromIndexKey(const uint8_t* key, uint32_t length,
                                                                int64_t recordSector,
                                                                uint32_t clusterBytes,
                                                                NTFSNameConverter* names);
    // The same for a file whose own base record `record` was read but whose
    // name lay only in an extension record that could not be: its data lie
    // where the records that were read state them, the rest unknown; the
    // stream's first piece, where read, states its size.
    static CNTFSFileProperties* BuildFilePropertiesFromIndexKey(const uint8_t* key, uint32_t length,
                                                                CNTFSMultiFileRecord& record,
                                                                uint32_t clusterBytes,
                                                                NTFSNameConverter* names);
    // A file whose record was read only in part (`salvaged`) and told of no
    // data lost where its data lay with what was not read: all of it is
    // unknown, as long as the stream's header, where it was read, says, else
    // as long as the file's name says.
    static void MarkDataUnknownWhenLost(CNTFSFileProperties* properties, uint32_t clusterBytes,
                                        const SalvagedRecord& salvaged);
    // A negative size becomes the clusters' bytes for non-resident extents.
    static void AdjustFileSizeAccordinttoDataRunsWhenFileSizeLessThanZero(
        CNTFSFileProperties* properties, uint32_t bytesPerCluster);
};
