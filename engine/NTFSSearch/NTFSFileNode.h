#pragma once

#include "FileNode.h"
#include "NTFSFileProperties.h"

class CCommonFileRecordInfo;

// A file or folder found on an NTFS volume: its id is its FILE record's number
// and its parent id the number of the folder that holds it (5 is the root).
class CNTFSFileNode : public CFileNode {
public:
    static constexpr int64_t kRootRecord = 5;
    // Records an earlier format of the volume left take their numbers plus
    // this, so that they never meet the volume's records of the same numbers.
    static constexpr int64_t kEarlierFormatNumberBase = int64_t{1} << 48;
    static int64_t EarlierFormatNumber(int64_t number) {
        return number < 0 ? number : kEarlierFormatNumberBase + number;
    }

    CNTFSFileNode() = default;
    ~CNTFSFileNode() override;

    const char* GetFileName() override;
    int64_t GetFileSize() override;
    uint32_t GetAttribute() override;
    _FILETIME GetCreationTime() override;
    _FILETIME GetModificationTime() override;
    _FILETIME GetLastAccessTime() override;
    int IsDirectory() override;
    int IsDeleted() override;
    _tagSearcherType GetSearcheType() const override { return SEARCHER_NTFS; }
    CNTFSFileNode* Clone() override;
    void MarkDeleted() override;
    IFileReader* CreateCompressFileReader(void* context) override;
    uint32_t IsCompressed() const override;
    void SetFileName(const char* name) override;

    // Takes ownership: node id 0, parent 5, the metadata sector, and the
    // extents, which the properties give up.
    void SetFileProperties(CNTFSFileProperties* properties);
    CNTFSFileProperties* GetFileProperties() const { return properties_; }
    void SetDataRunList(IDataRunList* list);
    // Whether the node's data lie in clusters of the volume (not inside its
    // record), some of them still its own.
    bool NamesClusters() const;
    void SetCurrentNodeID(int64_t id) { nodeId_ = id; }
    void SetPrivateDataofSpecifiedFileSystem(CCommonFileRecordInfo* info) { private_ = info; }
    CCommonFileRecordInfo* GetPrivateDataofSpecifiedFileSystem() const { return private_; }

private:
    // The known extents with the clusters whose place is unknown put back
    // where they belong; a new list.
    IDataRunList* WithUnknownClusters(IDataRunList* known) const;

    CNTFSFileProperties* properties_ = nullptr;  // owned
    CCommonFileRecordInfo* private_ = nullptr;   // not owned
};
