#pragma once

// What a folder must offer before the checked files are recovered into it:
// it is writable (a read-only one is told apart from one the user may not
// write in), it does not lie on the scanned device (a warning the user
// may override), and it has more free bytes than the files plus 5 per cent.

#include <QString>

#include <cstdint>
#include <functional>

namespace RecoveryChecks {

enum class Outcome { kReadOnly, kNotWritable, kSameDevice, kNoSpace, kPass };

// The files' bytes plus 5 per cent, rounded down.
uint64_t NeededBytes(uint64_t selectedBytes);

// The questions asked of the system; tests answer them instead.
struct Environment {
    std::function<bool(const QString& folder)> writable;
    // The folder lies on a file system that only reads; unset: none does.
    std::function<bool(const QString& folder)> readOnly;
    std::function<bool(const QString& folder)> onScannedDevice;
    // Free bytes for the user; 0 when they cannot be read.
    std::function<int64_t(const QString& folder)> freeBytes;
};

// Write permission, the system's read-only answer, the facade's device test and the file system's free space.
Environment SystemEnvironment();

Outcome Check(const QString& folder, uint64_t selectedBytes, const Environment& environment);
// The free-space test alone.
bool HasRoomFor(int64_t freeBytes, uint64_t selectedBytes);

}  // namespace RecoveryChecks
