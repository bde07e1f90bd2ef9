// The error the program's own code raises: what() is the whole message,
// ready to show in the application's error box, in UTF-8.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : m_Message(std::move(message)) {}
  const char* what() const noexcept override { return m_Message.c_str(); }
  const std::string& Message() const noexcept { return m_Message; }

private:
  std::string m_Message;
};

// The message of string-table entry `id`.
[[noreturn]] void RaiseMessage(int id);
// The message of string-table entry `id` directly followed by the system's
// text for `error` (an errno value), as file errors are shown.
[[noreturn]] void RaiseFileError(int id, int error);
