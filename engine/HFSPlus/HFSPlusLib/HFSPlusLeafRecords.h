#pragma once

#include <memory>
#include <utility>

#include "HFSPlusBTNode.h"
#include "HFSPlusVolume.h"

// Hands `take` each record of a leaf node whose key and data `Tree` reads,
// as a record owning both; a record either of which cannot be read is passed
// by. Stops where `take` answers false.
template <typename Tree, typename Take>
void ForEachLeafRecord(CHFSPlusBTNode& node, Take take) {
    for (unsigned short n = 0; n < node.GetRecordCount(); ++n) {
        BTKey* key = nullptr;
        unsigned char* data = nullptr;
        Tree::ReadKey(&node, n, key);
        Tree::ReadData(&node, n, data);
        HFSPlusDeletedRecord record{
            std::unique_ptr<unsigned char[]>(reinterpret_cast<unsigned char*>(key)),
            std::unique_ptr<unsigned char[]>(data)};
        if (key != nullptr && data != nullptr && !take(std::move(record)))
            return;
    }
}
