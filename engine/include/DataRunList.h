#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// One extent: a run of whole clusters on the partition. A negative first
// cluster marks a hole (no data on disk, reads as zeros); kUnknownDataRun marks
// a range whose data the file system no longer tells where to find: it is
// never read, and a file that needs it is copied only in part.
// kOverwrittenDataRun marks a range of a deleted file whose clusters the live
// volume now gives to other data: it reads as zeros, and the file is copied
// only in part.
constexpr int64_t kHoleDataRun = -1;
constexpr int64_t kUnknownDataRun = -2;
constexpr int64_t kOverwrittenDataRun = -3;

struct DataRun {
    int64_t firstCluster = 0;
    uint64_t clusterCount = 0;

    DataRun() = default;
    DataRun(int64_t first, uint64_t count) : firstCluster(first), clusterCount(count) {}
};

// Extents in order, the first kept inline: most files found have one run or
// none, and a scan holds hundreds of thousands of lists. Growing past the
// capacity moves the runs, so pointers into it last only until the next add.
class DataRunArray {
public:
    DataRunArray() = default;
    DataRunArray(const DataRunArray& other);
    DataRunArray& operator=(const DataRunArray& other);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    DataRun* begin() { return data(); }
    DataRun* end() { return data() + size_; }
    const DataRun* begin() const { return data(); }
    const DataRun* end() const { return data() + size_; }
    DataRun& operator[](size_t index) { return data()[index]; }
    DataRun& back() { return data()[size_ - 1]; }
    void push_back(const DataRun& run);
    void emplace_back(int64_t first, uint64_t count) { push_back(DataRun(first, count)); }
    void clear() { size_ = 0; }

private:
    DataRun* data() { return heap_ ? heap_.get() : &inline_; }
    const DataRun* data() const { return heap_ ? heap_.get() : &inline_; }

    DataRun inline_;
    std::unique_ptr<DataRun[]> heap_;  // all the runs once there are more than one
    uint32_t size_ = 0;
    uint32_t capacity_ = 1;
};

// The ordered extents of a file with one read cursor.
class IDataRunList {
public:
    virtual ~IDataRunList() = default;
    virtual DataRun* GetFirst() = 0;
    virtual DataRun* GetNext() = 0;
    virtual bool IsDone() = 0;
    virtual uint32_t IsResident() = 0;
    virtual IDataRunList* Clone() = 0;
    virtual void AddDataRun(const DataRun* run) = 0;
    virtual int64_t GetOffset() = 0;
    virtual int GetDataRunListType() = 0;
    virtual void Release() = 0;
};

// The plain extent list; contiguous runs merge as they are added.
class CDataRunList : public IDataRunList {
public:
    static constexpr int kPlainListType = 5;

    CDataRunList() = default;
    ~CDataRunList() override = default;
    CDataRunList(const CDataRunList&) = delete;
    CDataRunList& operator=(const CDataRunList&) = delete;

    DataRun* GetFirst() override;
    DataRun* GetNext() override;
    bool IsDone() override;
    uint32_t IsResident() override;
    IDataRunList* Clone() override;
    void AddDataRun(const DataRun* run) override;
    int64_t GetOffset() override;
    int GetDataRunListType() override;
    void Release() override;

protected:
    // The cursor past the last run: where a new list and a finished walk
    // stand, and stay when runs are added.
    static constexpr uint32_t kPastTheEnd = UINT32_MAX;

    uint32_t resident_ = 0;
    uint32_t cursor_ = kPastTheEnd;  // the index of the run GetFirst/GetNext answered last
    DataRunArray runs_;
};

// A new empty plain list; the owner calls Release().
IDataRunList* CreateDataRunList();

// A size larger than the volume (`volumeBytes`) can hold is damage: answers the
// bytes the extents cover, at most the volume's, and marks what the claim has
// beyond them unknown at the end of the list, so that a copy of the file counts
// as partial. A size the volume can hold comes back unchanged.
int64_t BoundSizeByExtents(IDataRunList* runs, uint32_t clusterBytes, int64_t claimed,
                           uint64_t volumeBytes);

// A deleted file's extents with the clusters the live volume now gives to
// other data (`inUse`, asked for clusters below `mapped` only) marked
// overwritten; holes and unknown ranges stay as they are. A new list the
// caller releases, or null when no cluster of the file is in use.
IDataRunList* MarkOverwrittenClusters(IDataRunList& runs,
                                      const std::function<bool(uint64_t)>& inUse, uint64_t mapped);
