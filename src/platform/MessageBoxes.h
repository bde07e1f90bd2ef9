// The program's message boxes: every one carries string 0 as its title.
#pragma once

#include <exception>
#include <utility>

class QString;
class QWidget;

// The application's exception display: the error box with the exception's
// message and an OK button.
void ShowException(const std::exception& error);
// A failure: error icon, OK.
void ShowError(const QString& text, QWidget* parent = nullptr);
// A confirmation: question icon, Yes and No, Yes the default unless told
// otherwise; true for Yes.
bool Confirm(const QString& text, QWidget* parent = nullptr, bool yesIsDefault = true);
// A plain notice: no icon, OK.
void ShowNotice(const QString& text, QWidget* parent = nullptr);

// Runs an event handler and shows whatever it throws in the exception
// display, there and then: an exception must not leave a handler, because Qt
// does not unwind its own frames on the way to the event loop (their
// destructors are skipped and its state is left half changed). True when the
// handler ran to its end. Every handler that reaches the catalogue, a decoder
// or a file runs its body through this.
template <class Handler>
bool Guarded(Handler&& handler)
{
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return false;
}
