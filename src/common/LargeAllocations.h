// Keeping large freed blocks for reuse instead of handing them back to the system.
#pragma once

// A conversion passes every document through buffers of hundreds of kilobytes, allocated and freed
// thousands of times, on several threads. By default the C library returns such blocks to the system on
// every free and maps fresh pages on the next allocation, and the page faults cost about a fifth of the
// conversion's processor time. Called once per process; the memory kept is bounded by the largest set of
// buffers alive at once.
void KeepLargeAllocations();
