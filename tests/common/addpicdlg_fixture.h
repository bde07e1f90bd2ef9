// What the add-pictures dialog's tests and the main window's tests of File ›
// New and Edit › Add pictures share: pictures written into the test's folder,
// the dialog opened on a folder, and files chosen and albums named through
// the real controls.
#pragma once

#include "common/dialog_driver.h"
#include "common/window_test.h"

#include "adding/PictureCopy.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/NewDlg.h"
#include "dialogs/addpicdlg.h"
#include "platform/Files.h"

#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace addpicdlg_fixture {

inline void ClickRow(QListWidget* list, int row, bool twice = false)
{
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr) << row;
  list->scrollToItem(item);
  const QPoint at = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  if (twice)
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

inline int RowOf(QListWidget* list, const QString& text)
{
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->text().trimmed() == text)
      return row;
  return -1;
}

inline QStringList Texts(QListWidget* list)
{
  QStringList texts;
  for (int row = 0; row < list->count(); ++row)
    texts << list->item(row)->text();
  return texts;
}

// The chosen pictures' paths, once it is checked that the list shows each
// one's file name with its full path as the tip.
inline QStringList Chosen(const TAddPictureDlg& dialog)
{
  const QStringList paths = dialog.ChosenPaths();
  for (int row = 0; row < dialog.SelectedList->count(); ++row) {
    const QListWidgetItem* item = dialog.SelectedList->item(row);
    EXPECT_EQ(item->text(), QFileInfo(paths[row]).fileName());
    EXPECT_EQ(item->toolTip(), QDir::toNativeSeparators(paths[row]));
  }
  return paths;
}

class AddPicDlgFixture : public WindowTest {
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    m_Cwd = QDir::currentPath();
  }
  void TearDown() override
  {
    files::Faults() = {};
    NextCopyWorker() = {};
    QDir::setCurrent(m_Cwd);
    WindowTest::TearDown();
  }
  QString Picture(const QString& relative, QSize size = {60, 40}, QColor colour = Qt::darkGreen)
  {
    const QString file = Path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(file, "PNG")) << file.toStdString();
    return file;
  }
  // A dialog whose browser shows the folder.
  std::unique_ptr<TAddPictureDlg> Open(const QString& folder, const std::string& target = {})
  {
    auto dialog = std::make_unique<TAddPictureDlg>(nullptr, *m_Catalogue);
    dialog->SetTargetAlbum(target);
    dialog->setModal(true);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->DirectoryListBox->SetDirectory(folder);
    return dialog;
  }
  // Adds each named file of the browsed folder with a double-click.
  static void Choose(TAddPictureDlg& dialog, const QStringList& names)
  {
    for (const QString& name : names) {
      const int row = RowOf(dialog.FileListBox, name);
      ASSERT_GE(row, 0) << name.toStdString();
      ClickRow(dialog.FileListBox, row, true);
    }
  }
  // Names the new album in the new-album dialog that Create opens.
  static std::function<void(TNewAlbumDlg&)> NameAlbum(const QString& name, const QString& copyFolder = {})
  {
    return [=](TNewAlbumDlg& namer) {
      TypeText(namer.Name, name);
      if (!copyFolder.isEmpty()) {
        QTest::mouseClick(namer.checkboxCopyFile, Qt::LeftButton);
        namer.Location->setText(copyFolder);
      }
      QTest::mouseClick(namer.BtnOK, Qt::LeftButton);
    };
  }
  QString m_Cwd;
};

}  // namespace addpicdlg_fixture
