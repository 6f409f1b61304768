#pragma once

namespace qel {

// Sets, once at start-up, how the C library's allocator gives freed memory back to the system.
// glibc raises its thresholds after each large block it frees, so after one large transfer (a
// whole project's files arriving, a backup going out) the heaps of the threads that carried it
// keep tens of megabytes they no longer use, for the rest of the run. Here blocks are served from
// a mapping of their own only from the size glibc would raise that threshold to, so large blocks
// cost no more system calls than after such a raise, and every heap gives back what is free at
// its top beyond a few megabytes. Does nothing where the allocator is not glibc's.
void returnFreedMemoryPromptly();

// Gives the system back the free pages inside the heaps, from a pool thread. For the end of a
// large transfer: what it freed lies between blocks still in use, where no threshold reaches.
void returnFreedMemoryNow();

} // namespace qel
