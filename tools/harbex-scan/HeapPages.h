#pragma once

// Starts the program again, once, with the C library asked to back its heap
// with huge pages where the system gives them on request. A scan of many
// files holds hundreds of megabytes of small objects; where touching a fresh
// page is dear, as in virtual machines, taking them 4 KiB at a time cost a
// listing of 200,000 NTFS files about a third of its time. Returns where the
// system offers no huge pages, the library takes no such request, or
// starting again fails.
void RunWithHugePageHeap(char** argv);
