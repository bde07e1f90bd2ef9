// Including this header (in one source file of a test program) replaces the
// plain operator new with one that can be told to throw std::bad_alloc at
// the n-th allocation from now on the calling thread, so that each
// allocation of an operation can be made to fail in turn. Other threads are
// never refused. Everything goes through malloc and free, so that the
// sanitizers see matching pairs.
//
// Not under ThreadSanitizer: our operator would stand between Qt's threads
// and the allocator, and the checker could no longer tell the frees of Qt's
// own threads, which it is told to leave alone, from ours. Tests then skip.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define FOTAVO_REFUSED_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FOTAVO_REFUSED_NEW 0
#endif
#endif
#ifndef FOTAVO_REFUSED_NEW
#define FOTAVO_REFUSED_NEW 1
#endif

inline constexpr bool CanRefuseNew = FOTAVO_REFUSED_NEW;
// 0: refuse none; n: this thread's n-th allocation from now throws.
inline thread_local int refuseNew = 0;

#if FOTAVO_REFUSED_NEW

void* operator new(std::size_t size)
{
  if (refuseNew > 0 && --refuseNew == 0)
    throw std::bad_alloc();
  if (void* block = std::malloc(size ? size : 1))
    return block;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* block) noexcept
{
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
  std::free(block);
}

#endif
