#pragma once

// While one lives, every operator new on the creating thread throws
// std::bad_alloc: how a test reaches the handlers of code whose only way to
// fail is running out of memory. The device tests' program gets its own
// operator new and delete (on malloc and free) for this.

namespace device_test {

class FailingAllocations
{
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

} // namespace device_test
