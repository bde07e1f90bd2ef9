// The bytes of a picture for a decoder that reads only the parts it needs
// (a camera raw's headers and preview are a few hundred KB of a 50 MB file):
// either all of them in memory, or an open file read on demand through the
// file layer, so that its fault seam reaches these reads too.
//
// A read that fails is remembered rather than thrown, since the reader may
// be a library that cannot let an exception through; the decoder asks
// ThrowIfFailed after each call into it, so that a failed read is reported
// as the file's read error and never as damaged data or a half picture.
#pragma once

#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>

class ByteSource {
public:
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  std::uint64_t Size() const { return m_Size; }
  // All the bytes when they are in memory, else nullptr.
  virtual const uint8_t* Memory() const { return nullptr; }
  // Copies up to n bytes at the offset (fewer only at the end); -1 when the
  // read failed.
  virtual long long Read(std::uint64_t offset, void* out, std::size_t n) = 0;
  bool Failed() const { return m_Error.load(std::memory_order_relaxed) != 0; }
  // Throws the first failed read's error; returns when none failed.
  virtual void ThrowIfFailed() const {}

protected:
  explicit ByteSource(std::uint64_t size) : m_Size(size) {}
  void Fail(int error) { m_Error.store(error != 0 ? error : EIO, std::memory_order_relaxed); }
  int Error() const { return m_Error.load(std::memory_order_relaxed); }

private:
  std::uint64_t m_Size;
  // Read from whichever thread a library reads on.
  std::atomic<int> m_Error = 0;
};

class MemoryBytes final : public ByteSource {
public:
  MemoryBytes(const uint8_t* data, std::size_t size) : ByteSource(size), m_Data(data) {}
  const uint8_t* Memory() const override { return m_Data; }
  long long Read(std::uint64_t offset, void* out, std::size_t n) override;

private:
  const uint8_t* m_Data;
};

// An open file of the size given (its size when it was opened: a file
// that shrinks meanwhile reads short, as one cut short would).
class FileBytes final : public ByteSource {
public:
  FileBytes(const files::Handle& file, std::uint64_t size, std::filesystem::path path)
    : ByteSource(size), m_File(file), m_Path(std::move(path))
  {
  }
  long long Read(std::uint64_t offset, void* out, std::size_t n) override;
  void ThrowIfFailed() const override;

private:
  const files::Handle& m_File;
  std::filesystem::path m_Path;
};

// The message of a file that cannot be opened or read, by its errno.
[[noreturn]] void ThrowFileError(int error, const std::filesystem::path& path);
