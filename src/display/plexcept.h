// The error every decoding and bitmap failure ends in: a code for programs,
// a ready-to-show message for people.
#pragma once

#include <exception>
#include <string>

enum PLErrorCode {
  PL_ERROK = 0,
  PL_ERRWRONG_SIGNATURE = 1,   // the content is not a picture of any known format
  PL_ERRFORMAT_UNKNOWN = 2,    // a recognised format with a variant we do not read
  PL_ERRPATH_NOT_FOUND = 3,
  PL_ERRFILE_NOT_FOUND = 4,
  PL_ERRACCESS_DENIED = 5,
  PL_ERRNO_MEMORY = 6,
  PL_ERRINTERNAL = 7,
  PL_ERRFORMAT_NOT_SUPPORTED = 8,
  PL_ERREND_OF_FILE = 9,       // the data ends before the picture does
  PL_ERRCORRUPT = 10,          // the data contradicts itself
};

class PLTextException : public std::exception {
public:
  PLTextException(int code, std::string message) : m_Code(code), m_Message(std::move(message)) {}
  int GetCode() const noexcept { return m_Code; }
  const char* what() const noexcept override { return m_Message.c_str(); }

private:
  int m_Code;
  std::string m_Message;
};
