#pragma once

// The words of a destination without room for the files, the same before a
// recovery starts and when it pauses on a full destination.

#include <QString>

#include <cstdint>

// How much the files need and how much the destination has free; the
// general words when neither is known.
QString NoSpaceText(uint64_t neededBytes, int64_t freeBytes);
