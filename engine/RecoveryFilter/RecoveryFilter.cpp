/*
 * Builds the filter that CreateFilter hands out. A node's category comes from the extension after
 * the last dot of its name. The mask from SetFilterTypes turns on categories in enabled_, and
 * while enabled_ is empty every node and extension passes.
 */
#include <cstring>

#include "CRecoveryFilter.h"

namespace {

struct CategoryMask {
    FILE_TYPE_ID id;
    unsigned int mask;
};

constexpr CategoryMask kCategoryMasks[] = {
    {FILE_TYPE_DOCUMENT, FILE_MASK_DOCUMENT}, {FILE_TYPE_PICTURE, FILE_MASK_PICTURE},
    {FILE_TYPE_MUSIC, FILE_MASK_MUSIC},       {FILE_TYPE_MOVIE, FILE_MASK_MOVIE},
    {FILE_TYPE_ARCHIVE, FILE_MASK_ARCHIVE},   {FILE_TYPE_EMAIL, FILE_MASK_EMAIL},
    {FILE_TYPE_OTHER, FILE_MASK_OTHER},
};

}  // namespace

CRecoveryFilter::CRecoveryFilter() {
    fileTypes_.Initialize();
}

bool CRecoveryFilter::ShowNormalFiles() const {
    return scanType_ != SCAN_TYPE_DELETED_ONLY;
}

void CRecoveryFilter::SetScanType(_SCAN_TYPE type) {
    scanType_ = type;
}

void CRecoveryFilter::SetFilterTypes(unsigned int mask) {
    mask_ = mask;
    enabled_.clear();
    // FILE_MASK_ALL leaves enabled_ empty so that everything passes. A mask with none of the bits
    // in kCategoryMasks also leaves it empty, with the same result.
    if (mask == FILE_MASK_ALL)
        return;
    for (const CategoryMask& category : kCategoryMasks) {
        if (mask & category.mask)
            enabled_[category.id] = 1;
    }
}

FILE_TYPE_ID CRecoveryFilter::GetNodeCategory(IFileNode* node) const {
    const char* name = node ? node->GetFileName() : nullptr;
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    // A node that is null, has no name, or has no dot in its name counts as FILE_TYPE_OTHER.
    if (!dot)
        return FILE_TYPE_OTHER;
    return fileTypes_.GetFileTypeID(dot + 1);
}

bool CRecoveryFilter::IsFileNodeValid(IFileNode* node) {
    if (!node)
        return false;
    // Directories always pass, whatever the mask.
    if (enabled_.empty() || node->IsDirectory())
        return true;
    return enabled_.count(GetNodeCategory(node)) != 0;
}

bool CRecoveryFilter::IsExtensionValid(const char* extension) {
    if (enabled_.empty())
        return true;
    return enabled_.count(extension != nullptr ? fileTypes_.GetFileTypeID(extension)
                                               : FILE_TYPE_OTHER) != 0;
}

unsigned int CRecoveryFilter::GetNodeFileType(IFileNode* node) {
    const FILE_TYPE_ID category = GetNodeCategory(node);
    // A category that is not in kCategoryMasks is reported as FILE_MASK_OTHER.
    for (const CategoryMask& entry : kCategoryMasks) {
        if (entry.id == category)
            return entry.mask;
    }
    return FILE_MASK_OTHER;
}

void CRecoveryFilter::Release() {}

IRecoveryFilter* CreateFilter() {
    // Every call returns the same static object. Release does nothing, so the object lives until
    // the program exits.
    static CRecoveryFilter filter;
    return &filter;
}
