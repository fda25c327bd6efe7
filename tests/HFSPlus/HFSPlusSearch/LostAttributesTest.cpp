// Which compression attributes, met in leaves outside every opened volume,
// the volume whose headers are lost reads its compressed files with.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HFSPlusBTNode.h"
#include "HFSPlusFormat.h"
#include "HFSPlusLostAttributes.h"
#include "HFSPlusTestTrees.h"

using namespace harbex::test;

namespace {

// The volume: sector 100 on, 1,000 sectors, 2 KiB blocks.
constexpr int64_t kVolumeStart = 100;
// A leaf sits at a node boundary only when its offset from sector 100 is a whole number of nodes.
// For example, sector 108 is 8 sectors (one 4096-byte node) in, while 102 is 1024 bytes in, which
// is not a boundary.
constexpr int64_t kVolumeSectors = 1000;
constexpr uint32_t kVolumeBlock = 2048;

// A leaf as it was met: the sector it lies at, its node size, and one inline record per file id.
// Every record carries the same attribute name, which defaults to the compression attribute and
// which a case replaces to show that other attributes are dropped.
struct Leaf {
    int64_t sector;
    uint16_t nodeSize;
    std::map<uint32_t, std::string> attributes;  // file id: data
    const char16_t* name = u"com.apple.decmpfs";
};

// Builds the leaf in on-disk form as a height-1 leaf node. Its records come in ascending file id
// because the map iterates sorted. It is then offered to KeepLeaf at the leaf's sector.
void Keep(CHFSPlusLostAttributes& lost, const Leaf& leaf) {
    std::vector<Bytes> records;
    for (const auto& [id, data] : leaf.attributes)
        records.push_back(InlineAttributeRecord(id, leaf.name, Bytes(data.begin(), data.end())));
    const Bytes bytes = MakeNode(leaf.nodeSize, kBTLeafNode, 1, records);
    CHFSPlusBTNode node(bytes.data(), leaf.nodeSize, 0);
    lost.KeepLeaf(leaf.sector, node);
}

// Gathers what Take keeps for this volume, by file id. Each record holds an attribute data head
// and then attrSize inline bytes.
std::map<uint32_t, std::string> Taken(CHFSPlusLostAttributes& lost) {
    std::map<uint32_t, std::string> taken;
    for (const HFSPlusDeletedRecord& record :
         lost.Take(kVolumeStart, kVolumeSectors, kVolumeBlock, 512)) {
        const auto* data = reinterpret_cast<const HFSPlusAttrData*>(record.record.get());
        const auto* bytes = record.record.get() + kHFSPlusAttrDataHead;
        taken[record.Key()->attribute.fileID] = std::string(bytes, bytes + data->attrSize);
    }
    return taken;
}

}  // namespace

TEST(HFSPlusLostAttributes, TakesTheAttributesOfTheVolumesOwnLeaves) {
    const struct {
        const char* what;
        std::vector<Leaf> leaves;
        int64_t journalFirst, journalEnd;  // sectors of the journal
        std::map<uint32_t, std::string> taken;
    } cases[] = {
        {"a leaf inside the volume",
         {{108, 4096, {{20, "a"}, {21, "b"}}}},
         0,
         0,
         {{20, "a"}, {21, "b"}}},
        {"a leaf before the volume", {{50, 4096, {{20, "a"}}}}, 0, 0, {}},
        {"a leaf past the volume", {{kVolumeStart + kVolumeSectors, 4096, {{20, "a"}}}}, 0, 0, {}},
        {"a leaf where no node begins", {{102, 4096, {{20, "a"}}}}, 0, 0, {}},
        {"other attributes", {{108, 4096, {{20, "a"}}, u"com.apple.FinderInfo"}}, 0, 0, {}},
        {"copies that differ",
         {{108, 4096, {{20, "a"}, {21, "b"}}}, {116, 4096, {{20, "c"}, {21, "b"}}}},
         0,
         0,
         {{21, "b"}}},
        {"a journal copy where a leaf in place holds the attribute, or none does",
         {{108, 4096, {{20, "a"}}}, {400, 4096, {{20, "old"}, {22, "d"}}}},
         400,
         500,
         {{20, "a"}, {22, "d"}}},
        {"leaves of another node size than most",
         {{108, 4096, {{20, "a"}}}, {116, 4096, {{21, "b"}}}, {132, 8192, {{22, "c"}}}},
         0,
         0,
         {{20, "a"}, {21, "b"}}},
    };
    // "Copies that differ" drops file 20, whose leaves at 108 and 116 disagree, and keeps 21,
    // whose leaves agree. In the journal case, the leaf at 400 falls within sectors 400 to 500, so
    // its "old" copy of file 20 yields to the leaf in place, while 22 is found nowhere else and is
    // kept. The lone 8192-byte leaf loses to the two 4096-byte ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHFSPlusLostAttributes lost;
        for (const Leaf& leaf : c.leaves)
            Keep(lost, leaf);
        lost.MarkInJournal(c.journalFirst, c.journalEnd);
        EXPECT_EQ(Taken(lost), c.taken);
    }
}
