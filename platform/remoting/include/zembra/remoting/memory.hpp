// How a process that sends and receives large answers keeps its memory.
#pragma once

namespace zembra::remoting {

/// An answer of a big table is several megabytes, built, sent and dropped again for every call, and
/// read into as many small blocks on the other side. By default the C library hands blocks that large
/// straight back to the system on every free, and gives back the free top of the heap beyond 128 KiB,
/// so every answer pays again for fresh pages (on a virtual machine that is most of its cost). Both
/// ends keep up to 128 MiB of freed memory for the next answer instead; blocks over 32 MiB still go
/// back at once. Call it once at the start of the program, before its threads.
void keepFreedMemoryForReuse();

/// Gives the free memory of every allocator arena (each thread that allocated may have one) back to
/// the system. The server channel calls it when its last client connection has closed, so that a
/// server whose clients have gone is back near its warm size instead of keeping its peak.
void returnFreedMemory();

}  // namespace zembra::remoting
