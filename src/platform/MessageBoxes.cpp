/*
 * Shows modal boxes that block until answered; exceptions pass through ShowException into
 * ShowError, and all share one title and owner rule.
 */
#include "platform/MessageBoxes.h"

#include "platform/Exception.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QString Title()
{
  return QString::fromStdString(LoadStr(StrAppTitle));
}

QWidget* OwnerOr(QWidget* parent)
{
  // Still null when no window of the program is active; the box then has no owner.
  return parent ? parent : QApplication::activeWindow();
}

}  // namespace

void ShowException(const std::exception& error)
{
  ShowError(QString::fromStdString(UserMessage(error)));
}

void ShowError(const QString& text, QWidget* parent)
{
  QMessageBox::critical(OwnerOr(parent), Title(), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool Confirm(const QString& text, QWidget* parent, bool yesIsDefault)
{
  // Escape or closing the box answers No, whichever button is the default.
  return QMessageBox::question(OwnerOr(parent), Title(), text, QMessageBox::Yes | QMessageBox::No,
                               yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

void ShowNotice(const QString& text, QWidget* parent)
{
  QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, OwnerOr(parent));
  box.exec();
}
