/*
 * Adapts one CNTFSFileProperties to the generic file-node interface, with getters that forward to
 * the owned properties and return empty values when there are none. SetFileProperties moves the
 * properties' extents into the node, splices in the clusters whose place is unknown, and marks a
 * cut size with a trailing unknown run. Clone deep-copies both properties and extents, so each
 * node owns its own.
 */
#include "NTFSFileNode.h"

#include <new>

#include "FileReader.h"

CNTFSFileNode::~CNTFSFileNode() {
    CNTFSFileProperties::Destory(properties_);
}

const char* CNTFSFileNode::GetFileName() {
    return properties_ ? properties_->GetFileName() : nullptr;
}
int64_t CNTFSFileNode::GetFileSize() {
    return properties_ ? properties_->GetFileSize() : 0;
}
uint32_t CNTFSFileNode::GetAttribute() {
    return properties_ ? properties_->GetAttribute() : 0;
}
_FILETIME CNTFSFileNode::GetCreationTime() {
    return properties_ ? properties_->GetCreationTime() : 0;
}
_FILETIME CNTFSFileNode::GetModificationTime() {
    return properties_ ? properties_->GetModificationTime() : 0;
}
_FILETIME CNTFSFileNode::GetLastAccessTime() {
    return properties_ ? properties_->GetLastAccessTime() : 0;
}
int CNTFSFileNode::IsDirectory() {
    return (GetAttribute() & kNTFSAttributeDirectory) != 0;
}
int CNTFSFileNode::IsDeleted() {
    return properties_ && (properties_->GetState() & kNTFSStateDeleted) != 0;
}
uint32_t CNTFSFileNode::IsCompressed() const {
    return properties_ && (properties_->GetAttribute() & kNTFSAttributeCompressed) != 0;
}

void CNTFSFileNode::MarkDeleted() {
    if (properties_) {
        properties_->SetState(properties_->GetState() | kNTFSStateDeleted);
    }
}

IFileReader* CNTFSFileNode::CreateCompressFileReader(void* /*context*/) {
    // The context is unused. Because of nothrow, a failed allocation returns null instead of
    // throwing.
    return new (std::nothrow) CCompressFileReader();
}

void CNTFSFileNode::SetFileName(const char* name) {
    if (properties_) {
        properties_->SetFileName(name);
    }
}

void CNTFSFileNode::SetFileProperties(CNTFSFileProperties* properties) {
    // Passing in the properties already held must not destroy them.
    if (properties_ != properties) {
        CNTFSFileProperties::Destory(properties_);
    }
    properties_ = properties;
    // The ids are reset even when the properties are null.
    nodeId_ = 0;
    parentNodeId_ = kRootRecord;
    if (properties_) {
        CFileNode::SetMetaDataSector(properties_->GetFileRecordStartSector());
        // After this call the properties no longer hold extents, so their GetDataRunList returns
        // null; the node now owns the list.
        SetDataRunList(properties_->TakeDataRunList());
        if (!properties_->GetUnknownClusters().empty()) {
            // WithUnknownClusters reads dataRunList_ before SetDataRunList releases it in favour
            // of the new spliced list.
            SetDataRunList(WithUnknownClusters(dataRunList_));
        }
        // An unknown range past the size says the size was cut: a copy is partial.
        if (dataRunList_ != nullptr && properties_->GetUnlocatedBytes() > 0) {
            // The run is appended only when the node has a list at all.
            const DataRun unknown(kUnknownDataRun, 1);
            dataRunList_->AddDataRun(&unknown);
        }
    }
}

IDataRunList* CNTFSFileNode::WithUnknownClusters(IDataRunList* known) const {
    // A compressed file's reader takes unknown ranges for sparse ones, but
    // never decodes overwritten ones as the file's.
    const int64_t mark = IsCompressed() ? kOverwrittenDataRun : kUnknownDataRun;
    IDataRunList* spliced = CreateDataRunList();
    int64_t vcn = 0;
    auto gap = properties_->GetUnknownClusters().begin();
    const auto gapsEnd = properties_->GetUnknownClusters().end();
    // Emits each unknown range that starts at or before `until` and moves vcn past it. Example:
    // for known runs of 4 and 6 clusters and unknown {4, 3}, the 4-cluster run brings vcn to 4;
    // the gap at 4 adds 3 unknown clusters (vcn 7); then the 6-cluster run follows.
    auto unknownUpTo = [&](int64_t until) {
        for (; gap != gapsEnd && gap->first <= until; ++gap) {
            const DataRun unknown(mark, static_cast<uint64_t>(gap->second));
            spliced->AddDataRun(&unknown);
            vcn = gap->first + gap->second;
        }
    };
    if (known != nullptr) {
        for (DataRun* run = known->GetFirst(); run != nullptr; run = known->GetNext()) {
            unknownUpTo(vcn);
            spliced->AddDataRun(run);
            vcn += static_cast<int64_t>(run->clusterCount);
        }
    }
    // Unknown ranges past the last known run go at the end. `known` is not released here; the
    // caller does that.
    unknownUpTo(INT64_MAX);
    return spliced;
}

void CNTFSFileNode::SetDataRunList(IDataRunList* list) {
    // The old list is released unless it is the one being set, and the node owns `list` from now
    // on.
    if (dataRunList_ && dataRunList_ != list) {
        dataRunList_->Release();
    }
    dataRunList_ = list;
}

bool CNTFSFileNode::NamesClusters() const {
    if (dataRunList_ == nullptr || dataRunList_->IsResident())
        return false;
    // The runs are walked on a clone, released afterwards, so the node's own list is never stepped
    // through.
    IDataRunList* runs = dataRunList_->Clone();
    bool any = false;
    for (DataRun* run = runs->GetFirst(); run != nullptr && !any; run = runs->GetNext())
        any = run->firstCluster >= 0 && run->clusterCount > 0;
    runs->Release();
    return any;
}

CNTFSFileNode* CNTFSFileNode::Clone() {
    // The copy gets its own properties and list. As in SetFileProperties, its ids are reset to 0
    // and the root.
    auto* copy = new CNTFSFileNode();
    if (properties_) {
        copy->properties_ = static_cast<CNTFSFileProperties*>(properties_->Clone());
        copy->CFileNode::SetMetaDataSector(properties_->GetFileRecordStartSector());
    }
    copy->nodeId_ = 0;
    copy->parentNodeId_ = kRootRecord;
    copy->SetBelongedPartition(GetBelongedPartition());
    if (dataRunList_) {
        copy->dataRunList_ = dataRunList_->Clone();
    }
    return copy;
}
