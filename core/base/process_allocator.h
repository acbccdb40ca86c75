#pragma once

// The allocator settings of the whole process, chosen once by a program's main before anything
// else runs; libraries never change them.
//
//   int main() { pelko::keepFreedMemoryForReuse(); ... }

namespace pelko {

// glibc maps large allocations on their own and hands freed memory at a heap's top back to the
// system once a few MiB lie there (thresholds it moves up to the largest block freed so far), so
// a program that reads and writes frames of up to 2 MiB over and over faults every page of each
// new buffer in again. This keeps allocations below 16 MiB (twice the largest frame fits) in the
// heaps and gives free memory back only when more than 64 MiB of it lies at a heap's top: the
// process keeps at most its own recent peak. Returns false when the allocator took neither
// setting (another allocator, or a sanitizer's, which keeps its own rules).
bool keepFreedMemoryForReuse();

} // namespace pelko
