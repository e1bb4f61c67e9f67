#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int failing = 0;
} // namespace

namespace device_test {
FailingAllocations::FailingAllocations() { ++failing; }
FailingAllocations::~FailingAllocations() { --failing; }
} // namespace device_test

// Every form that the runtime would otherwise pair with its own delete is
// replaced, so that no block is freed by another allocator than its own
// (the sanitizer build checks the pairs). The aligned forms stay the
// runtime's: they pair among themselves.
void* operator new(std::size_t size)
{
    if (failing > 0)
        throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
