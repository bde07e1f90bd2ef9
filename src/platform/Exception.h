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

// An error whose what() is written for logs and tests, with a text of its
// own for the user.
class ShownToUser {
public:
  virtual ~ShownToUser() = default;
  virtual std::string UserText() const = 0;
};

// What the user is shown for an error, in UTF-8: its own text for the user
// when it has one, otherwise what().
std::string UserMessage(const std::exception& error);

// The system's text for an errno value, after a text of ours for the common
// errors, which the system gives in English under a C locale:
// "磁盘空间已满（No space left on device）".
std::string SystemErrorText(int error);

// The message of string-table entry `id`.
[[noreturn]] void RaiseMessage(int id);
// The message of string-table entry `id` directly followed by the system's
// text for `error` (an errno value), as file errors are shown.
[[noreturn]] void RaiseFileError(int id, int error);
