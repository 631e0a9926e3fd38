// How many threads one statement may use: to learn a large text file in
// parts, and to read its rows ahead of the thread that writes them.
#pragma once

#include <cstddef>

namespace varnoq {

// The processors the machine has, at most 8, unless set; at least 1.
size_t EngineThreads();
// Sets the count for the whole process (1: everything on the calling
// thread); 0 goes back to the machine's count.
void SetEngineThreads(size_t count);

}  // namespace varnoq
