#pragma once

// What a TIFF file's own structures prove about its bytes: its image file
// directories (the main chain, sub-images, the Exif and GPS directories)
// must be directories, and the strips, tiles and thumbnail they name must
// begin, and where compressed decode, as their compression says.

#include <cstdint>

class IStorageDevice;

struct TiffLayout {
    // False when the first directory is none: the header alone proves nothing.
    bool firstDirectory = false;
    // The header names a first directory past the device's end, and near
    // enough to its start to be one: the file was cut there.
    bool firstDirectoryPastEnd = false;
    // One past the last byte any structure names.
    uint64_t referencedEnd = 0;
    // The bytes before the first directory that is none; equal to
    // `referencedEnd` when every directory holds.
    uint64_t proven = 0;
    // The image data begins and, where compressed, decodes as its
    // compression says (as far as the device reaches).
    bool imageDataHolds = true;
    // Strips, tiles or a thumbnail were named: there is image data to check.
    bool imageData = false;
    // Some of that data is stored in a way nothing here can check
    // (uncompressed, packed as only its maker decodes, or rows its tags do
    // not state): any bytes read in its place would pass, so they prove
    // nothing about where the file lies.
    bool imageDataUnchecked = false;
    // A sector of the file holds only bytes no check covers (values such as
    // text, fractions or profiles that any bytes could pass for, or bytes
    // nothing names): lost and read from other bytes, it would not show.
    bool valuesUnchecked = false;
    // A directory the main chain links to is none, lies past the device's
    // end, or was not reached: the pages from there on are lost, so what was
    // read of the file cannot be all of it.
    bool chainBroken = false;
    // Bytes from the file's start to the device's end.
    uint64_t toDeviceEnd = 0;
    // One past the last byte of the structures that end inside the device.
    uint64_t withinDevice = 0;
    // Some structure begins inside the device and runs past its end: the
    // file was cut there. Structures that all lie wholly past it were named
    // by a damaged length.
    bool runsOffDevice = false;
};

// Reads the layout of the TIFF file at `startSector` (header at its byte 0).
TiffLayout ReadTiffLayout(IStorageDevice* device, uint64_t startSector);

// Bytes of one component of the TIFF field types 1 to 13 (13: a directory
// offset); 0 for any other type, which no directory holds.
uint32_t TypeBytes(uint16_t type);
