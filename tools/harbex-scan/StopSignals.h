#pragma once

// SIGINT and SIGTERM ask the scan to stop, as the window's Stop does: the
// scan keeps what it found so far and nothing more is copied. A second
// signal ends the program at once. A signal the program was started with
// ignored stays ignored.
void StopOnSignals();

// True once one of those signals arrived.
bool StopRequested();
