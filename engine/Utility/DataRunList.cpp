#include "DataRunList.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

DataRunArray::DataRunArray(const DataRunArray& other) {
    *this = other;
}

DataRunArray& DataRunArray::operator=(const DataRunArray& other) {
    if (this == &other)
        return *this;
    if (other.size_ > capacity_) {
        heap_ = std::make_unique<DataRun[]>(other.size_);
        capacity_ = other.size_;
    }
    std::copy(other.begin(), other.end(), data());
    size_ = other.size_;
    return *this;
}

void DataRunArray::push_back(const DataRun& run) {
    if (size_ == capacity_) {
        if (capacity_ > UINT32_MAX / 2)
            throw std::length_error("too many runs");
        auto grown = std::make_unique<DataRun[]>(size_t{capacity_} * 2);
        std::copy(begin(), end(), grown.get());
        heap_ = std::move(grown);
        capacity_ *= 2;
    }
    data()[size_++] = run;
}

DataRun* CDataRunList::GetFirst() {
    cursor_ = runs_.empty() ? kPastTheEnd : 0;
    return runs_.empty() ? nullptr : &runs_[0];
}

DataRun* CDataRunList::GetNext() {
    if (cursor_ == kPastTheEnd)
        return nullptr;
    if (++cursor_ >= runs_.size()) {
        cursor_ = kPastTheEnd;
        return nullptr;
    }
    return &runs_[cursor_];
}

bool CDataRunList::IsDone() {
    return cursor_ == kPastTheEnd;
}

uint32_t CDataRunList::IsResident() {
    return resident_;
}

IDataRunList* CDataRunList::Clone() {
    auto* copy = new CDataRunList();
    for (const DataRun& run : runs_)
        copy->AddDataRun(&run);
    return copy;
}

void CDataRunList::AddDataRun(const DataRun* run) {
    if (!run)
        return;
    if (!runs_.empty()) {
        DataRun& last = runs_.back();
        // Holes (negative first clusters) never merge with what precedes them,
        // nor does an extent whose count from disk runs past the last cluster.
        if (last.firstCluster >= 0 &&
            last.clusterCount <= static_cast<uint64_t>(INT64_MAX - last.firstCluster) &&
            last.firstCluster + static_cast<int64_t>(last.clusterCount) == run->firstCluster) {
            last.clusterCount += run->clusterCount;
            return;
        }
    }
    runs_.push_back(*run);
}

int64_t CDataRunList::GetOffset() {
    return 0;
}

int CDataRunList::GetDataRunListType() {
    return kPlainListType;
}

void CDataRunList::Release() {
    delete this;
}

IDataRunList* CreateDataRunList() {
    return new CDataRunList();
}

int64_t BoundSizeByExtents(IDataRunList* runs, uint32_t clusterBytes, int64_t claimed,
                           uint64_t volumeBytes) {
    if (claimed <= 0 || static_cast<uint64_t>(claimed) <= volumeBytes || clusterBytes == 0)
        return claimed;
    // Without extents nothing is copied; the size only stays within the volume.
    uint64_t covered = volumeBytes;
    if (runs != nullptr) {
        covered = 0;
        for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext()) {
            const uint64_t bytes = run->clusterCount > UINT64_MAX / clusterBytes
                                       ? UINT64_MAX
                                       : run->clusterCount * clusterBytes;
            covered = bytes > UINT64_MAX - covered ? UINT64_MAX : covered + bytes;
        }
    }
    // Extents reaching past the volume are as damaged as the size.
    const int64_t bounded = static_cast<int64_t>(std::min(covered, volumeBytes));
    if (runs != nullptr) {
        const uint64_t beyond = static_cast<uint64_t>(claimed - bounded);
        const DataRun unknown(kUnknownDataRun, (beyond + clusterBytes - 1) / clusterBytes);
        runs->AddDataRun(&unknown);
    }
    return bounded;
}

IDataRunList* MarkOverwrittenClusters(IDataRunList& runs,
                                      const std::function<bool(uint64_t)>& inUse, uint64_t mapped) {
    IDataRunList* marked = CreateDataRunList();
    bool any = false;
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        if (run->firstCluster < 0 || static_cast<uint64_t>(run->firstCluster) >= mapped) {
            marked->AddDataRun(run);
            continue;
        }
        const auto first = static_cast<uint64_t>(run->firstCluster);
        const uint64_t checked = std::min(run->clusterCount, mapped - first);
        for (uint64_t i = 0; i < checked;) {
            const bool used = inUse(first + i);
            uint64_t end = i + 1;
            while (end < checked && inUse(first + end) == used)
                ++end;
            const DataRun piece(used ? kOverwrittenDataRun : static_cast<int64_t>(first + i),
                                end - i);
            marked->AddDataRun(&piece);
            any = any || used;
            i = end;
        }
        if (checked < run->clusterCount) {
            const DataRun rest(static_cast<int64_t>(first + checked), run->clusterCount - checked);
            marked->AddDataRun(&rest);
        }
    }
    if (!any) {
        marked->Release();
        return nullptr;
    }
    return marked;
}
