#pragma once

// Memory held back from the start of the process, so that running out of memory ends in a
// clear line and an exit code rather than std::terminate: when an allocation fails, the reserve
// is given back and the allocation tried again, and the next check_memory() throws
// std::bad_alloc. The unwinding that follows (destructors that allocate, as the JSON library's
// do) and the closing words then have the reserve's memory. Only when that is gone too does an
// allocation throw by itself.

// True once the reserve had to be given back.
bool memory_ran_short();

// Throws std::bad_alloc once the reserve had to be given back.
void check_memory();

// Holds a reserve again (after a run of the program in a test); clears memory_ran_short().
// Until runs_begin(), std::terminate says that memory ran out and ends the process with code 4:
// so close to the limit that not even the exception for it could be made, nothing else before
// the runs calls it.
void renew_memory_reserve();

// From here on std::terminate is what it was: a fault of the program's, not of the memory.
void runs_begin();
