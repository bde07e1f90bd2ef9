// The replacement of the nothrow array new that refused_allocation.h
// describes: one definition per program, whichever of its tests arm it.
#include "refused_allocation.h"

#include <cstddef>
#include <new>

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
