/*
 * Holds the facts of one found file. Init moves them in from the builder's struct, the accessors
 * hand out or give up the extent list, and Clone copies every field, extents and extension list
 * included, into a new object.
 */
#include "NTFSFileProperties.h"

void CNTFSFileProperties::Init(CNTFSFilePropertiesStruct&& record) {
    name_ = std::move(record.name);
    size_ = record.size;
    attribute_ = record.attribute;
    creationTime_ = record.creationTime;
    modificationTime_ = record.modificationTime;
    lastAccessTime_ = record.lastAccessTime;
    recordChangeTime_ = record.recordChangeTime;
    state_ = record.state;
    recordSector_ = record.recordSector;
    // The name, extents and unknown clusters are moved out of `record`, which is left without
    // them.
    extents_ = std::move(record.extents);
    recordIndex_ = record.recordIndex;
    unlocated_ = record.unlocated;
    unknown_ = std::move(record.unknown);
}

void CNTFSFileProperties::SetFileName(const char* name) {
    if (name != nullptr) {
        name_ = name;
    }
}

IDataRunList* CNTFSFileProperties::GetDataRunList() {
    return extents_ ? extents_->Clone() : nullptr;
}

IDataRunList* CNTFSFileProperties::TakeDataRunList() {
    // Ownership passes to the caller. Afterwards GetDataRunList returns null and IsResidentData
    // returns false.
    return extents_.release();
}

void CNTFSFileProperties::SetDataRunList(IDataRunList* list) {
    if (list != nullptr) {
        // A null list leaves the current extents in place.
        extents_.reset(CopyAsNTFSExtents(*list));
    }
}

IFileProperties* CNTFSFileProperties::Clone() {
    auto* copy = new CNTFSFileProperties();
    copy->name_ = name_;
    copy->size_ = size_;
    copy->attribute_ = attribute_;
    copy->creationTime_ = creationTime_;
    copy->modificationTime_ = modificationTime_;
    copy->lastAccessTime_ = lastAccessTime_;
    copy->recordChangeTime_ = recordChangeTime_;
    copy->state_ = state_;
    copy->recordSector_ = recordSector_;
    // The extents are cloned, so the copy releases only its own list.
    copy->extents_.reset(extents_ ? extents_->Clone() : nullptr);
    copy->extensions_ = extensions_;
    copy->recordIndex_ = recordIndex_;
    copy->unlocated_ = unlocated_;
    copy->unknown_ = unknown_;
    return copy;
}
