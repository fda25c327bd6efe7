#pragma once

// Ends the program with `code` once all it had to say is written: the C
// library's exit handlers run and its streams are flushed, but what main still
// holds (the found trees, the listing) is left for the system to take back
// whole, where freeing a tree of many files node by node costs a large share
// of a listing's time. Builds that check for leaks free everything as usual:
// there it answers `code` for main to return.
int ExitWithoutTeardown(int code);
