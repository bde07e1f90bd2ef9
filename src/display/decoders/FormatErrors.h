// How a decoder fails: one helper per kind of failure, each raising the one
// code for it with a message that starts with the format's name. ByteCursor
// has them for the decoders that read bytes themselves; the decoders built
// on a library use them directly.
#pragma once

#include "display/plexcept.h"

#include <string>

class FormatErrors {
public:
  explicit constexpr FormatErrors(const char* format) : m_Format(format) {}

  const char* Format() const { return m_Format; }

  // The data ends before the picture does.
  [[noreturn]] void Truncated(const std::string& what = "unexpected end of data.") const
  {
    Raise(PL_ERREND_OF_FILE, what);
  }
  // The data contradicts itself or the format.
  [[noreturn]] void Corrupt(const std::string& what) const { Raise(PL_ERRCORRUPT, what); }
  // The data does not start the way this format does.
  [[noreturn]] void WrongSignature(const std::string& what) const { Raise(PL_ERRWRONG_SIGNATURE, what); }
  // A valid file of a variant we do not read, or one with nothing to show.
  [[noreturn]] void Unsupported(const std::string& what) const { Raise(PL_ERRFORMAT_NOT_SUPPORTED, what); }
  // The library could not have the memory it asked for, or would not ask
  // for that much.
  [[noreturn]] void OutOfMemory(const std::string& what = "out of memory.") const { Raise(PL_ERRNO_MEMORY, what); }

private:
  [[noreturn]] void Raise(int code, const std::string& what) const
  {
    throw PLTextException(code, std::string(m_Format) + ": " + what);
  }

  const char* m_Format;
};
