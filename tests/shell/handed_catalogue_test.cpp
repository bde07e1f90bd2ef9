// The windows work on the catalogue they are handed, never on the program's
// one catalogue (Catalogue()), which here is a second catalogue of its own
// with an album the windows must never show or change.
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "dialogs/NewDlg.h"
#include "dialogs/SelAlbum.h"
#include "dialogs/addpicdlg.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>

namespace handed_catalogue_test {

// Names read in a failure's message rather than as bytes.
void PrintTo(const QString& text, std::ostream* out)
{
  *out << '"' << text.toStdString() << '"';
}

namespace {

QStringList Albums(AlbumDB& catalogue)
{
  QStringList names;
  catalogue.ListAlbums([&](const char* name) { names << QString::fromUtf8(name); });
  return names;
}

QStringList Listed(const QListWidget* list)
{
  QStringList names;
  for (int row = 0; row < list->count(); ++row)
    names << list->item(row)->text();
  return names;
}

// The names the main window's list shows, once the fill has listed every
// picture.
QStringList Listed(const TPictureGrid* list)
{
  EXPECT_TRUE(WaitForFill(*list));
  QStringList names;
  for (int row = 0; row < list->Count(); ++row)
    names << list->Text(row);
  return names;
}

}  // namespace

class HandedCatalogueTest : public ShellTest {
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    // The program's one catalogue, as Catalogue() returns it.
    m_Catalogue->OpenCatalogue();
    m_Catalogue->AddAlbum("global only");
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("handed"))));
    m_Handed = std::make_unique<AlbumDB>(ToCatalogue(Path(QStringLiteral("handed"))));
  }
  void TearDown() override
  {
    EXPECT_EQ(Albums(*m_Catalogue), QStringList{QStringLiteral("global only")})
      << "the windows reached the program's catalogue";
    m_Handed.reset();
    ShellTest::TearDown();
  }
  void FillHanded()
  {
    for (const char* name : {"handed two", "handed one"})
      m_Handed->AddAlbum(name);
  }

  std::unique_ptr<AlbumDB> m_Handed;
};

TEST_F(HandedCatalogueTest, EveryAlbumDialogListsTheCatalogueItIsHanded)
{
  m_Handed->OpenCatalogue();
  FillHanded();
  const struct {
    const char* dialog;
    std::function<QStringList()> listed;
    QStringList expected;  // the chooser sorts, the new-album dialog keeps the catalogue's order
  } cases[] = {
    {"chooser to open",
     [&] { return Listed(TSelectAlbumFrm(nullptr, *m_Handed, false).ListBox); },
     {"handed one", "handed two"}},
    {"chooser to delete",
     [&] { return Listed(TSelectAlbumFrm(nullptr, *m_Handed, true).ListBox); },
     {"handed one", "handed two"}},
    {"new album", [&] { return Listed(TNewAlbumDlg(nullptr, *m_Handed).ListBox); }, {"handed two", "handed one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    EXPECT_EQ(c.listed(), c.expected);
  }
}

TEST_F(HandedCatalogueTest, MainWindowOpensChangesAndHandsOnItsOwnCatalogue)
{
  TMainForm form(*m_Handed);
  form.show();
  // The window opened the handed catalogue: it takes changes at once.
  FillHanded();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("handed/album.db"))));

  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const QString file = Path(QStringLiteral("handed/p.png"));
  ASSERT_TRUE(picture.save(file));

  // File > New: the add-pictures dialog records into the handed catalogue,
  // and the new-album dialog it opens lists that catalogue's albums.
  QStringList namerListed;
  EXPECT_TRUE(WhenShown<TAddPictureDlg>([&] { form.FileNewItem->trigger(); },
                                        [&](TAddPictureDlg& adder) {
                                          adder.SelectedList->addItem(file);
                                          EXPECT_TRUE(WhenShown<TNewAlbumDlg>(
                                            [&] { QTest::mouseClick(adder.Create, Qt::LeftButton); },
                                            [&](TNewAlbumDlg& namer) {
                                              namerListed = Listed(namer.ListBox);
                                              TypeText(namer.Name, QStringLiteral("made"));
                                              QTest::mouseClick(namer.BtnOK, Qt::LeftButton);
                                            }));
                                        }));
  EXPECT_EQ(namerListed, (QStringList{"handed two", "handed one"}));
  EXPECT_EQ(Albums(*m_Handed), (QStringList{"handed two", "handed one", "made"}));
  EXPECT_EQ(form.windowTitle(), Str(StrProductName) + QStringLiteral(" - made"));
  EXPECT_EQ(Listed(form.ListView), QStringList{QStringLiteral("p.png")});

  // File > Delete: the chooser lists the handed albums, and the album goes
  // from the handed catalogue.
  m_Boxes->AnswerWith(QMessageBox::Yes);
  QStringList chooserListed;
  EXPECT_TRUE(WhenShown<TSelectAlbumFrm>([&] { form.FileDelete->trigger(); },
                                         [&](TSelectAlbumFrm& chooser) {
                                           chooserListed = Listed(chooser.ListBox);
                                           const auto found =
                                             chooser.ListBox->findItems(QStringLiteral("handed one"), Qt::MatchExactly);
                                           ASSERT_EQ(found.size(), 1);
                                           found.first()->setSelected(true);
                                           QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
                                         }));
  EXPECT_EQ(TakeMessages().size(), 1) << "the deletion is confirmed once";
  EXPECT_EQ(chooserListed, (QStringList{"handed one", "handed two", "made"}));
  EXPECT_EQ(Albums(*m_Handed), (QStringList{"handed two", "made"}));
}

}  // namespace handed_catalogue_test
