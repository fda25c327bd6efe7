/*
 * Collects the inline "com.apple.decmpfs" records found in attribute-tree leaves during the scan,
 * each with its leaf's sector and node size, within a count and a byte budget. MarkInJournal and
 * Forget adjust the store as the journal and the opened volumes become known. Take then picks the
 * records fitting one placed volume, settles duplicates and empties the store.
 */
#include "HFSPlusLostAttributes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "HFSPlusBTNode.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusLeafRecords.h"

namespace {

constexpr std::string_view kDecmpfs = "com.apple.decmpfs";

bool IsCompressionAttribute(const HFSPlusAttrKey& key) {
    // Each UTF-16 unit of the name must equal the ASCII byte at the same place; the length check
    // comes first, so the comparison stays within the name.
    return key.nameLength == kDecmpfs.size() &&
           std::equal(kDecmpfs.begin(), kDecmpfs.end(), key.name,
                      [](char c, uint16_t unit) { return unit == static_cast<uint8_t>(c); });
}

bool SameData(const HFSPlusDeletedRecord& a, const HFSPlusDeletedRecord& b) {
    // Records of different sizes differ; only equal sizes get their bytes compared.
    const size_t size = CHFSPlusAttribute::RecordSize(a.record.get());
    return size == CHFSPlusAttribute::RecordSize(b.record.get()) &&
           std::memcmp(a.record.get(), b.record.get(), size) == 0;
}

}  // namespace

void CHFSPlusLostAttributes::Reset() {
    records_.clear();
    bytes_ = 0;
}

void CHFSPlusLostAttributes::KeepLeaf(int64_t sector, CHFSPlusBTNode& node) {
    ForEachLeafRecord<CHFSPlusAttribute>(node, [&](HFSPlusDeletedRecord attribute) {
        const auto* data = reinterpret_cast<const HFSPlusAttrData*>(attribute.record.get());
        if (!IsCompressionAttribute(attribute.Key()->attribute) ||
            data->recordType != kHFSPlusAttrInlineData)
            return true;
        const size_t bytes =
            sizeof(HFSPlusAttrKey) + CHFSPlusAttribute::RecordSize(attribute.record.get());
        // Written as a subtraction so the sum cannot wrap, since bytes_ never exceeds kMostBytes;
        // past either bound the record is not kept and the callback answers false.
        if (records_.size() >= kMostRecords || bytes > kMostBytes - bytes_)
            return false;
        bytes_ += bytes;
        records_.push_back({sector, node.GetNodeSize(), false, std::move(attribute)});
        return true;
    });
}

void CHFSPlusLostAttributes::Forget(const std::function<bool(int64_t sector)>& drop) {
    std::erase_if(records_, [&](const Record& r) { return drop(r.sector); });
}

void CHFSPlusLostAttributes::MarkInJournal(int64_t first, int64_t end) {
    // Assigns rather than sets the flag, so each call replaces the marks of the one before.
    for (Record& record : records_)
        record.inJournal = record.sector >= first && record.sector < end;
}

std::vector<HFSPlusDeletedRecord> CHFSPlusLostAttributes::Take(int64_t start, int64_t sectors,
                                                               uint32_t blockSize,
                                                               uint32_t sectorSize) {
    // A node begins where the tree's file does, on a block, or a whole
    // number of nodes further.
    auto placed = [&](const Record& r) {
        // Example: start 1000, a leaf at sector 1016 with sectors of 512 lies 8192 bytes in; with
        // nodes of 8192 and blocks of 4096 the alignment is 4096, so it is placed, while one at
        // 1001 (512 bytes in) is not.
        const uint64_t alignment = std::min<uint64_t>(r.nodeSize, blockSize);
        return r.sector >= start && r.sector - start < sectors && alignment != 0 &&
               uint64_t(r.sector - start) * sectorSize % alignment == 0;
    };
    std::map<uint16_t, size_t> bySize;
    for (const Record& record : records_) {
        if (placed(record))
            ++bySize[record.nodeSize];
    }
    // Among equal counts max_element keeps the first, so the smallest node size wins a tie.
    const auto most =
        std::max_element(bySize.begin(), bySize.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // With no record placed, the store is returned as it is, without Reset.
    if (most == bySize.end())
        return {};
    std::vector<Record*> chosen;
    for (Record& record : records_) {
        if (record.nodeSize == most->first && placed(record))
            chosen.push_back(&record);
    }
    // Copies in place come before the journal's, key by key.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Record* a, const Record* b) {
        const int order = CHFSPlusAttribute::CompareKey(a->attribute.Key(), b->attribute.Key());
        return order != 0 ? order < 0 : a->inJournal < b->inJournal;
    });
    std::vector<HFSPlusDeletedRecord> attributes;
    for (size_t first = 0; first < chosen.size();) {
        size_t end = first + 1;
        bool agreed = true;
        for (; end < chosen.size() &&
               CHFSPlusAttribute::CompareKey(chosen[first]->attribute.Key(),
                                             chosen[end]->attribute.Key()) == 0;
             ++end) {
            // Copies are checked only against the group's first and only when of its kind. If key
            // K is held in place as A and in the journal as a different J, A is kept; two in-place
            // copies that differ drop K.
            if (chosen[end]->inJournal == chosen[first]->inJournal &&
                !SameData(chosen[first]->attribute, chosen[end]->attribute))
                agreed = false;
        }
        if (agreed)
            attributes.push_back(std::move(chosen[first]->attribute));
        first = end;
    }
    Reset();
    return attributes;
}
