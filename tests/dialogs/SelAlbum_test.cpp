// The album chooser: its two modes, its layout and how it closes.
#include "common/selalbum_fixture.h"

#include "catalogue/Catalogue.h"
#include "common/wait_until.h"
#include "dialogs/SelAlbum.h"
#include "display/ThumbnailCache.h"
#include "platform/DataFolder.h"
#include "platform/Texts.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace SelAlbum_test {

// Exercises TSelectAlbumFrm on a real catalogue that each test opens and fills with albums before
// it builds the chooser. The chooser hands its result over in SelectedAlbum, which stays empty
// until OK is pressed, so the tests read it together with the dialog's result. Names and counts
// can be checked as soon as the window is up, but covers are looked up in the background and have
// to be waited for.
class SelAlbumTest : public SelAlbumFixture {};

TEST_F(SelAlbumTest, OpenAndDeleteModesDifferInCaptionAndWarning)
{
  Catalogue().OpenCatalogue();
  MakeAlbums({"b", "Ca", "a", "假期"});
  // Both passes use the same four albums, so whatever differs between them comes from the mode
  // alone.
  for (bool forDelete : {false, true}) {
    SCOPED_TRACE(forDelete ? "delete" : "open");
    TSelectAlbumFrm chooser(nullptr, *m_Catalogue, forDelete);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    EXPECT_EQ(chooser.windowTitle(), Str(forDelete ? StrChooseAlbumToDelete : StrChooseAlbumToOpen));
    EXPECT_EQ(chooser.labelWarring->isVisible(), forDelete);
    EXPECT_EQ(chooser.labelWarring->text(), QStringLiteral("警告：相册被删除后将不能恢复"));
    EXPECT_EQ(chooser.size(), QSize(321, 289));
    EXPECT_EQ(chooser.pos(), QPoint(453, 260));
    // The mask holds both flags, so this passes only when neither the system menu nor the close
    // button is asked for.
    EXPECT_FALSE(chooser.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    const struct {
      const char* name;
      QRect place;
    } places[] = {{"ListBox", {16, 16, 169, 256}}, {"BtnOK", {224, 32, 75, 25}}, {"BtnCancel", {224, 80, 75, 25}}};
    for (const auto& p : places) {
      auto* control = chooser.findChild<QWidget*>(QLatin1String(p.name));
      // A control that is missing or renamed ends the test here instead of being used as a null
      // pointer.
      ASSERT_NE(control, nullptr) << p.name;
      EXPECT_EQ(control->geometry(), p.place) << p.name;
    }
    // The warning keeps its place and grows only as tall as two lines need.
    const QRect warning = chooser.labelWarring->geometry();
    EXPECT_EQ(warning.topLeft(), QPoint(200, 152));
    EXPECT_EQ(warning.width(), 105);
    EXPECT_GE(warning.height(), 25);
    // The height depends on the font of the machine, so it is held to a lower limit and not to an
    // exact figure.
    EXPECT_GE(warning.height(), 2 * chooser.labelWarring->fontMetrics().lineSpacing());
    EXPECT_EQ(chooser.BtnOK->text(), QStringLiteral("确定"));
    EXPECT_EQ(chooser.BtnCancel->text(), QStringLiteral("取消"));
    // Sorted, letter case aside, not in slot order.
    const QStringList listed = Listed(chooser);
    ASSERT_EQ(listed.size(), 4);
    // Plain byte order would put "Ca" first, as capitals come before small letters, and the order
    // of adding would start with "b". The place of the Chinese name is not checked beyond the
    // count of four.
    EXPECT_EQ(listed.mid(0, 3), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Ca")}));
    EXPECT_FALSE(chooser.BtnOK->isEnabled());
    Pick(chooser, QStringLiteral("b"));
    EXPECT_TRUE(chooser.BtnOK->isEnabled());
    // Enter does not close it.
    QTest::keyClick(chooser.ListBox, Qt::Key_Return);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_TRUE(chooser.SelectedAlbum.empty());
    QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.SelectedAlbum, "b");
  }
}

TEST_F(SelAlbumTest, EscClosesItAsCancelDoesAndTypingSelectsByName)
{
  Catalogue().OpenCatalogue();
  MakeAlbums({"beach", "Alps", "city"});
  TSelectAlbumFrm chooser(nullptr, *m_Catalogue, false);
  // Set before show(), because Qt does not apply a change of modality to a window that is already
  // visible.
  chooser.setModal(true);
  chooser.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
  QTest::keyClicks(chooser.ListBox, QStringLiteral("ci"));
  ASSERT_NE(chooser.ListBox->currentItem(), nullptr);
  EXPECT_EQ(chooser.ListBox->currentItem()->text(), QStringLiteral("city"));
  EXPECT_TRUE(chooser.BtnOK->isEnabled());
  QTest::keyClick(chooser.ListBox, Qt::Key_Escape);
  EXPECT_FALSE(chooser.isVisible());
  // A new QDialog already has Rejected as its result, so it is the hidden window above that shows
  // Esc closed it.
  EXPECT_EQ(chooser.result(), QDialog::Rejected);
  EXPECT_TRUE(chooser.SelectedAlbum.empty());
}

// Each album shows how many pictures it holds and, once the worker has
// found it in the thumbnail cache, its first picture's thumbnail.
TEST_F(SelAlbumTest, AlbumsShowTheirCountAndTheirFirstPicturesCachedThumbnail)
{
  Catalogue().OpenCatalogue();
  MakeAlbums({"one", "cached", "empty"});
  const QString second = Path(QStringLiteral("second.png"));
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(second));
  // MakeAlbums has already put one picture into the album, so these two make three, the count
  // expected below. The second path names no existing file and is still counted.
  ASSERT_TRUE(m_Catalogue->AppendPictures("cached", {ToCatalogue(second), "/gone/third.png"}));
  ASSERT_TRUE(m_Catalogue->SetPictures("empty", {}));
  // The cache holds a red thumbnail of the first picture of "cached".
  const std::string first = m_Catalogue->Pictures("cached").front();
  QImage red(128, 96, QImage::Format_RGB32);
  red.fill(Qt::red);
  const ThumbnailCache cache(ThumbnailCacheFolder());
  // Stored under the picture's own path and stamp before the chooser is built, so that the worker
  // can find it.
  ASSERT_TRUE(cache.Store(first, ThumbnailFlavour::Normal, *files::Stamp::Of(first), red, PLSize{30, 20}, 32));

  TSelectAlbumFrm chooser(nullptr, *m_Catalogue, false);
  chooser.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
  EXPECT_EQ(Listed(chooser), (QStringList{QStringLiteral("cached"), QStringLiteral("empty"), QStringLiteral("one")}));
  // In the sorted order of the rows: cached, empty, one.
  const int counts[] = {3, 0, 1};
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(chooser.ListBox->item(row)->data(TSelectAlbumFrm::PictureCountRole).toInt(), counts[row]) << row;
  // Until the worker has finished, a cover that is still to come looks the same as one that does
  // not exist.
  ASSERT_TRUE(WaitUntil([&] { return chooser.CoversPending() == 0; }));
  const QImage cover = chooser.ListBox->item(0)->icon().pixmap(24, 24).toImage();
  // The centre is tested because a 128 by 96 picture fitted whole into 24 by 24 fills only 24 by
  // 18 and leaves bands above and below.
  EXPECT_EQ(cover.pixelColor(12, 12), QColor(Qt::red));
  // "one" has no thumbnail in the cache: its cover stays blank.
  const QImage blank = chooser.ListBox->item(2)->icon().pixmap(24, 24).toImage();
  // Zero alpha means nothing was painted there, not that a white or grey cover was.
  EXPECT_EQ(blank.pixelColor(12, 12).alpha(), 0);
}

}  // namespace SelAlbum_test
