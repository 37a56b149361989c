// A test program's own global operator new and delete (every form), over malloc and free so that the
// sanitizers still see every block, whose allocations fail whenever the program's rule says so: the
// throwing forms then throw std::bad_alloc, the nothrow forms return nullptr. Linked only into the programs
// that test memory running out, so that no other suite allocates through it.
#pragma once

namespace ww::test {

// Asked at every allocation, on the allocating thread: true fails it. It must not allocate.
using AllocationRule = bool (*)();
// nullptr (the start): every allocation is served.
void SetAllocationRule(AllocationRule rule);

}  // namespace ww::test
