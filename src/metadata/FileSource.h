// Inside the metadata library: a picture as Exiv2 reads it, through our own
// file calls rather than Exiv2's. So a FIFO or a device in an album is
// refused instead of blocking the reader, files::Faults() reach the read,
// files::Recorder() counts it, and a stalled open is the one the tests hold.
//
// Read-only: Exiv2 reads a picture's metadata segments a block at a time
// and seeks past its pixels; TIFF-based files are memory-mapped, as Exiv2's
// own file does, so that only the pages holding their directories are read.
#pragma once

#include "platform/Files.h"

#include <exiv2/basicio.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace metadata {

class FileSource : public Exiv2::BasicIo {
public:
  explicit FileSource(std::string path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens the file, or goes back to its start when it is open; nonzero with
  // errno set when it cannot be opened for reading.
  int open() override;
  int close() override;
  long write(const Exiv2::byte* data, long wcount) override;
  long write(Exiv2::BasicIo& src) override;
  int putb(Exiv2::byte data) override;
  Exiv2::DataBuf read(long rcount) override;
  long read(Exiv2::byte* buf, long rcount) override;
  int getb() override;
  void transfer(Exiv2::BasicIo& src) override;
  int seek(long offset, Position pos) override;
  Exiv2::byte* mmap(bool isWriteable = false) override;
  int munmap() override;
  long tell() const override;
  size_t size() const override;
  bool isopen() const override;
  int error() const override;
  bool eof() const override;
  std::string path() const override;

private:
  // Makes the block hold the bytes at m_Position; false at the end or on
  // a failed read.
  bool Fill();

  const std::string m_Path;
  files::Handle m_File;
  std::uint64_t m_Size = 0;
  std::uint64_t m_Position = 0;
  // The bytes last read, from m_BlockStart on.
  std::vector<Exiv2::byte> m_Block;
  std::uint64_t m_BlockStart = 0;
  bool m_Error = false;
  bool m_Eof = false;
  void* m_Mapped = nullptr;
};

}  // namespace metadata
