// The user manual: HTML pages in Simplified Chinese shown in a help window
// of the program's own.
#pragma once

#include <QStringList>
#include <QWidget>

class QTextBrowser;

// The manual's first page, looked for in the folders below in order; empty
// when there is no manual.
QString FindUserManual();
// The folders looked in: help/ beside the executable (a build tree, a
// portable copy), then the installed data folder.
QStringList UserManualFolders();
// Tests: looks in these folders instead; an empty list restores the default.
void SetUserManualFolders(const QStringList& folders);

class THelpForm : public QWidget {
  Q_OBJECT
public:
  explicit THelpForm(QWidget* owner);
  // Shows the page and brings the window to the front.
  void ShowPage(const QString& path);

  QTextBrowser* Browser;

public slots:
  void BrowserSourceChanged();
};
