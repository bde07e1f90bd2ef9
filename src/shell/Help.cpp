/*
 * Finds the manual's index.html in a list of candidate folders and shows it in a browser window,
 * whose title follows the page loaded.
 */
#include "shell/Help.h"

#include "platform/DataFolder.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QStringList FolderOverride;
}

QStringList UserManualFolders()
{
  if (!FolderOverride.isEmpty())
    return FolderOverride;
  const std::string executableFolder = ExecutableFolder();
  // Nothing is put between folder and "help", so both folder strings must already end in a slash.
  return {QString::fromStdString(executableFolder) + QStringLiteral("help"),
          QString::fromStdString(InstalledDataFolder(executableFolder)) + QStringLiteral("help")};
}

void SetUserManualFolders(const QStringList& folders)
{
  FolderOverride = folders;
}

QString FindUserManual()
{
  for (const QString& folder : UserManualFolders()) {
    const QFileInfo page(folder + QStringLiteral("/index.html"));
    // An index.html that is a directory or cannot be read is passed over, and the next folder gets
    // its turn.
    if (page.isFile() && page.isReadable())
      return page.absoluteFilePath();
  }
  return {};
}

THelpForm::THelpForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
  setWindowTitle(QStringLiteral("用户手册"));
  resize(640, 480);
  Browser = new QTextBrowser(this);
  Browser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser);
  connect(Browser, &QTextBrowser::sourceChanged, this, &THelpForm::BrowserSourceChanged);
}

// Runs for links followed inside the browser too; a page without a title leaves the previous one
// standing.
void THelpForm::BrowserSourceChanged()
{
  // The manual's own title names the window.
  if (const QString title = Browser->documentTitle(); !title.isEmpty())
    setWindowTitle(title);
}

void THelpForm::ShowPage(const QString& path)
{
  Browser->setSource(QUrl::fromLocalFile(path));
  show();
  raise();
  activateWindow();
}
