#include "tests/support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> allocations_fail{false};

}  // namespace

void set_allocations_fail(bool fail) { allocations_fail.store(fail); }

// In a file of their own: inlined into a caller, GCC takes free() after operator new for a mismatch.
// As the library's own does, a failed allocation first asks the new handler for memory; what a
// handler gives back is there for the allocations that follow, so they no longer fail.
void* operator new(std::size_t size) {
    while (true) {
        if (!allocations_fail.load()) {
            if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
        allocations_fail.store(false);
    }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
