#pragma once

#include <cstddef>

// Whether the `size` bytes at `start` begin as every file of the format the
// extension of `name` names does, where it names one whose files all begin
// with a signature of their own (JPEG, PNG, GIF, TIFF, PDF, ZIP and its
// Office and OpenDocument kinds, MP4 and MOV, Ogg, RIFF kinds, BMP, compound
// files); true where it names no such format.
bool BeginsAsNamed(const unsigned char* start, size_t size, const char* name);
