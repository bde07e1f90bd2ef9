// The program's message boxes: every one carries string 0 as its title.
#pragma once

#include <exception>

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
