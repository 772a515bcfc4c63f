#pragma once

// A test program that links failing_allocation.cpp replaces the global operator new: while
// allocations fail, every allocation through it throws std::bad_alloc, unless a new handler is
// installed: that is called, as by the library's operator new, and allocations succeed again
// after it (it gave memory back).
void set_allocations_fail(bool fail);
