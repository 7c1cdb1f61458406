#include "zembra/remoting/memory.hpp"

#include <malloc.h>

namespace zembra::remoting {

void keepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest threshold the C library accepts
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void returnFreedMemory() { malloc_trim(0); }

}  // namespace zembra::remoting
