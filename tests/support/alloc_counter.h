// Counts every allocation made through operator new in the test executable that links this.
#pragma once

#include <cstdint>

namespace vttest
{
// Allocations made by any thread since the process started.
uint64_t AllocationCount();

// Counts the allocations made while it lives.
class CAllocationScope
{
public:
    CAllocationScope() : m_ullStart(AllocationCount()) {}
    uint64_t Count() const { return AllocationCount() - m_ullStart; }

private:
    uint64_t m_ullStart;
};
}
