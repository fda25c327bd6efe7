#pragma once

#include <cstddef>
#include <cstdint>

// Whether an XMP packet reads true: UTF-8 text of XML without NUL or control
// bytes, whose elements open and close in balance, after whose last element
// come only whitespace (the packet's padding) and the `<?xpacket end=...?>`
// that closes it; NULs may follow.
bool XmpPacketHolds(const uint8_t* p, size_t size);

// Whether a part of a longer XMP text reads as such text: UTF-8 without NUL
// or control bytes, a character cut at either end allowed.
bool XmpTextPartHolds(const uint8_t* p, size_t size);
