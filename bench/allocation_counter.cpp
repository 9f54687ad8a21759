// The benchmark binary's own global operator new: every form counts once and
// then allocates as the standard library would.
#include "bench/allocation_counter.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Counts heap allocations by replacing the global operator new for the whole program. The ordinary
// and the aligned forms go through two helpers that raise one shared counter before they ask for
// memory, so a failed request counts too. The counter is not reset; callers read it twice through
// allocations() and subtract.
std::uint64_t allocationsMade = 0;

void* allocate(std::size_t size) {
    ++allocationsMade;
    // malloc(0) may return null, which the next line would take for exhausted memory and throw.
    if (size == 0) size = 1;
    if (void* memory = std::malloc(size)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    ++allocationsMade;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    // 100 bytes aligned to 64 become 163 / 64 * 64 = 128; a size of 0 rounds to 0, so one whole
    // alignment is asked for instead.
    if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return memory;
    throw std::bad_alloc();
}

}  // namespace

std::uint64_t bench::allocations() { return allocationsMade; }

void bench::countable(benchmark::internal::Benchmark* benchmark) {
    // Without the variable the benchmark keeps its own settings.
    if (const char* iterations = std::getenv("ULVO_BENCH_ITERATIONS"))
        benchmark->Iterations(std::strtoll(iterations, nullptr, 10))->Repetitions(1);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        // This form reports failure as null; an exception leaving a noexcept function would end
        // the program.
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}

// free releases memory from both malloc and aligned_alloc, so these forms can ignore size and
// alignment.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
