// The error every decoding and bitmap failure ends in: a code for programs,
// a ready-to-show message for people.
#pragma once

#include "platform/Exception.h"
#include "platform/StringTable.h"

#include <exception>
#include <string>

// One code per kind of failure, whichever format or library it comes from.
// 2 and 3 are not used.
enum PLErrorCode {
  PL_ERROK = 0,                    // no failure
  PL_ERRWRONG_SIGNATURE = 1,       // the content does not start as the format does, or as any format we know
  PL_ERRFILE_NOT_FOUND = 4,        // no file by that name, or a folder where a file was named
  PL_ERRACCESS_DENIED = 5,         // the file is there but may not be read
  PL_ERRNO_MEMORY = 6,             // the bitmap (or a library's buffer) is too large or cannot be had
  PL_ERRINTERNAL = 7,              // not the picture's fault: the system could not read, or our own check failed
  PL_ERRFORMAT_NOT_SUPPORTED = 8,  // valid, but not for us: a variant of a format we do not read, a file
                                   // with nothing to show, a depth or a kind of file we do not decode
  PL_ERREND_OF_FILE = 9,           // the data ends before the picture does
  PL_ERRCORRUPT = 10,              // the data contradicts itself or the format
};

// The string-table entry the user is shown for a code; the English message
// stays for logs and tests.
constexpr int PLMessageId(int code)
{
  switch (code) {
  case PL_ERRWRONG_SIGNATURE:
    return StrPictureWrongSignature;
  case PL_ERRFILE_NOT_FOUND:
    return StrPictureNotFound;
  case PL_ERRACCESS_DENIED:
    return StrPictureAccessDenied;
  case PL_ERRNO_MEMORY:
    return StrPictureNoMemory;
  case PL_ERRFORMAT_NOT_SUPPORTED:
    return StrPictureNotSupported;
  case PL_ERREND_OF_FILE:
    return StrPictureTruncated;
  case PL_ERRCORRUPT:
    return StrPictureCorrupt;
  default:
    return StrPictureReadError;
  }
}

class PLTextException : public std::exception, public ShownToUser {
public:
  PLTextException(int code, std::string message) : m_Code(code), m_Message(std::move(message)) {}
  int GetCode() const noexcept { return m_Code; }
  const char* what() const noexcept override { return m_Message.c_str(); }
  std::string UserText() const override { return LoadStr(PLMessageId(m_Code)); }

private:
  int m_Code;
  std::string m_Message;
};
