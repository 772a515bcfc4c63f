#pragma once

// A test program that links failing_allocation.cpp replaces the global operator new: while
// allocations fail, every allocation through it throws std::bad_alloc.
void set_allocations_fail(bool fail);
