// Every allocation of a test binary counted while a count is open: the
// global operator new and delete replaced, plain and nothrow alike (a script
// makes its object with `new (std::nothrow)`), all on malloc and free so
// that whatever one side allocates the other frees. It replaces the
// process's operators: include it in one file of a binary, never in two.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_count {

inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};

inline void* countedOrNull(std::size_t size) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}

inline void* counted(std::size_t size) {
    if (void* block = countedOrNull(size)) return block;
    throw std::bad_alloc();
}

inline void released(void* block) noexcept { std::free(block); }

}  // namespace allocation_count

// The allocations made while it lives.
class AllocationCount {
public:
    AllocationCount() {
        allocation_count::allocations = 0;
        allocation_count::counting = true;
    }
    ~AllocationCount() { allocation_count::counting = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    long made() const { return allocation_count::allocations; }
};

void* operator new(std::size_t size) { return allocation_count::counted(size); }
void* operator new[](std::size_t size) { return allocation_count::counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocation_count::countedOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocation_count::countedOrNull(size);
}
void operator delete(void* block) noexcept { allocation_count::released(block); }
void operator delete[](void* block) noexcept { allocation_count::released(block); }
void operator delete(void* block, std::size_t) noexcept { allocation_count::released(block); }
void operator delete[](void* block, std::size_t) noexcept { allocation_count::released(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { allocation_count::released(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { allocation_count::released(block); }
