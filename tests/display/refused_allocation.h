// Every bitmap buffer is taken with the nothrow array new. Including this
// header (in one source file of a test program) replaces that operator with
// one that can be told to refuse the n-th allocation from now, so that each
// allocation of an operation can be made to fail in turn.
#pragma once

#include <cstddef>
#include <new>

// 0: refuse none; n: the n-th nothrow array allocation from now fails.
inline int refuseAllocation = 0;

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  if (refuseAllocation > 0 && --refuseAllocation == 0)
    return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
