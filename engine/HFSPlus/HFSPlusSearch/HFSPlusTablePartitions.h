#pragma once

#include <vector>

#include "HFSPlusLostVolume.h"

class IStorageDevice;

// The partitions the device's table (GPT, Apple map or MBR) lists; none when
// it has no table or the table cannot be read.
std::vector<CHFSPlusLostVolume::Span> TablePartitionsOf(IStorageDevice* device);
