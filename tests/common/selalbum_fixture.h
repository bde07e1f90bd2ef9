// What the album chooser's tests and the main window's tests of File › Open
// and File › Delete share: albums of one picture each, and the chooser's list
// read and clicked through its real controls.
#pragma once

#include "common/dialog_driver.h"
#include "common/window_test.h"

#include "catalogue/Catalogue.h"
#include "dialogs/SelAlbum.h"
#include "platform/Texts.h"

#include <QImage>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTest>

#include <initializer_list>

class SelAlbumFixture : public WindowTest {
protected:
  // Albums of one picture each, named after (the start of) the album.
  void MakeAlbums(std::initializer_list<const char*> names)
  {
    for (const char* name : names) {
      Catalogue().AddAlbum(name);
      const QString file = Path(QString::fromUtf8(name).left(40) + QStringLiteral(".png"));
      QImage picture(30, 20, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      ASSERT_TRUE(picture.save(file));
      Catalogue().AppendPicture(ToCatalogue(file).c_str());
    }
  }
  static QStringList Listed(const TSelectAlbumFrm& chooser)
  {
    QStringList names;
    for (int row = 0; row < chooser.ListBox->count(); ++row)
      names << chooser.ListBox->item(row)->text();
    return names;
  }
  static void Pick(TSelectAlbumFrm& chooser, const QString& name)
  {
    const auto found = chooser.ListBox->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QRect place = chooser.ListBox->visualItemRect(found.first());
    QTest::mouseClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, place.center());
  }
  static void DoubleClick(TSelectAlbumFrm& chooser, const QString& name)
  {
    const auto found = chooser.ListBox->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QPoint at = chooser.ListBox->visualItemRect(found.first()).center();
    QTest::mouseClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, at);
  }
};
