// Files and folders dropped on the main window's list from a file manager:
// into the album on show by the add-pictures dialog's rules, or, with none
// on show, into File › New with the pictures already chosen.
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "catalogue/Catalogue.h"
#include "dialogs/NewDlg.h"
#include "dialogs/addpicdlg.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <string>
#include <vector>

namespace PictureDrop_test {

namespace {

// The names the main window's list shows, in its order, once the fill has
// listed every picture.
QStringList Texts(const TPictureGrid* list)
{
  EXPECT_TRUE(WaitForFill(*list));
  QStringList texts;
  for (int row = 0; row < list->Count(); ++row)
    texts << list->Text(row);
  return texts;
}

std::unique_ptr<QMimeData> UrlsOf(const QStringList& paths, const QList<QUrl>& others = {})
{
  QList<QUrl> urls = others;
  for (const QString& path : paths)
    urls << QUrl::fromLocalFile(path);
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

}  // namespace

class PictureDropTest : public ShellTest {
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    m_Cwd = QDir::currentPath();
  }
  void TearDown() override
  {
    QDir::setCurrent(m_Cwd);
    ShellTest::TearDown();
  }
  QString Picture(const QString& relative)
  {
    const QString file = Path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(file, "PNG")) << file.toStdString();
    return file;
  }
  void Text(const QString& relative)
  {
    QFile file(Path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
  }
  // Drags the data onto the list as a file manager does; true when the
  // list would take it.
  static bool DragOver(TMainForm& form, const QMimeData& data)
  {
    QWidget* target = form.ListView->viewport();
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
  }
  // Drags it on, moves over the list and drops it there (Qt hands the move
  // and the drop to the widget that took the drag); true when all taken.
  static bool Drop(TMainForm& form, const QMimeData& data)
  {
    if (!DragOver(form, data))
      return false;
    QWidget* target = form.ListView->viewport();
    const QPoint at = target->rect().center();
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return move.isAccepted() && drop.isAccepted();
  }
  void ShowAlbum(TMainForm& form, const char* name, const std::vector<QString>& pictures)
  {
    Catalogue().AddAlbum(name);
    for (const QString& picture : pictures)
      Catalogue().AppendPicture(ToCatalogue(picture).c_str());
    Catalogue().SelectAlbum(name);
    form.FillPictureList();
    ASSERT_TRUE(WaitForFill(form));
  }
  QString m_Cwd;
};

// With an album on show the pictures go straight in, as Edit › Add pictures
// with the same files chosen and 完成 would put them.
TEST_F(PictureDropTest, PicturesGoIntoTheAlbumOnShow)
{
  const QString kept = Picture(QStringLiteral("old/kept.png"));
  const QString a = Picture(QStringLiteral("src/a.png"));
  const QString b = Picture(QStringLiteral("src/b.jpg.png"));
  // Another file on this system, the same one to the dialog.
  const QString upper = Picture(QStringLiteral("src/A.PNG"));
  Text(QStringLiteral("src/notes.txt"));
  // The folder's own pictures only, by name whatever the case; no
  // sub-folder, no file outside the mask.
  Picture(QStringLiteral("dir/c.png"));
  Picture(QStringLiteral("dir/B.PNG"));
  Picture(QStringLiteral("dir/a.png"));
  Picture(QStringLiteral("dir/sub/inner.png"));
  Text(QStringLiteral("dir/readme.txt"));
  const QString dir = Path(QStringLiteral("dir"));
  const struct {
    const char* what;
    QStringList dropped;
    QStringList added;  // paths relative to the test's folder
  } cases[] = {
    {"two files, in the order dropped", {b, a}, {"src/b.jpg.png", "src/a.png"}},
    {"a folder", {dir}, {"dir/a.png", "dir/B.PNG", "dir/c.png"}},
    {"a mix with a non-picture and duplicates",
     {a, Path(QStringLiteral("src/notes.txt")), upper, dir, Path(QStringLiteral("dir/c.png"))},
     {"src/a.png", "dir/a.png", "dir/B.PNG", "dir/c.png"}},
  };
  int albums = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm form(*m_Catalogue);
    form.show();
    const std::string name = "album" + std::to_string(++albums);
    ShowAlbum(form, name.c_str(), {kept});
    const auto data = UrlsOf(c.dropped);
    EXPECT_TRUE(Drop(form, *data));
    std::vector<std::string> expected{ToCatalogue(kept)};
    QStringList shown{"kept.png"};
    for (const QString& relative : c.added) {
      expected.push_back(ToCatalogue(Path(relative)));
      shown << QFileInfo(relative).fileName();
    }
    // The list is refilled from the album once the drop has been taken.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ListView->Count() == shown.size(); }, 20000));
    EXPECT_EQ(Texts(form.ListView), shown);
    EXPECT_EQ(AlbumPictures(name.c_str()), expected);
  }
}

// The drop names the album on show to the catalogue: another album made
// current behind the window (as a failed add leaves its new one) receives
// nothing.
TEST_F(PictureDropTest, PicturesGoIntoTheAlbumOnShowWhateverAlbumIsCurrent)
{
  const QString kept = Picture(QStringLiteral("kept.png"));
  const QString other = Picture(QStringLiteral("other.png"));
  const QString dropped = Picture(QStringLiteral("src/dropped.png"));
  TMainForm form(*m_Catalogue);
  form.show();
  ShowAlbum(form, "shown", {kept});
  Catalogue().AddAlbum("current");
  Catalogue().AppendPicture(ToCatalogue(other).c_str());
  const auto data = UrlsOf({dropped});
  EXPECT_TRUE(Drop(form, *data));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.ListView->Count() == 2; }, 20000));
  EXPECT_EQ(Texts(form.ListView), (QStringList{"kept.png", "dropped.png"}));
  EXPECT_EQ(AlbumPictures("shown"), (std::vector<std::string>{ToCatalogue(kept), ToCatalogue(dropped)}));
  EXPECT_EQ(AlbumPictures("current"), std::vector<std::string>{ToCatalogue(other)});
  EXPECT_EQ(form.windowTitle(), Str(StrProductName) + QStringLiteral(" - shown"));
}

// A drop with no picture in it, or of things that are not local files, is
// refused or changes nothing; no dialog opens.
TEST_F(PictureDropTest, NothingToAddChangesNothing)
{
  const QString kept = Picture(QStringLiteral("kept.png"));
  Text(QStringLiteral("notes.txt"));
  QDir().mkpath(Path(QStringLiteral("empty")));
  TMainForm form(*m_Catalogue);
  form.show();
  ShowAlbum(form, "a", {kept});
  const auto web = UrlsOf({}, {QUrl(QStringLiteral("https://example.org/x.png"))});
  EXPECT_FALSE(DragOver(form, *web));
  QMimeData text;
  text.setText(QStringLiteral("/tmp/x.png"));
  EXPECT_FALSE(DragOver(form, text));
  bool dialogShown = false;
  for (const QString& dropped : {Path(QStringLiteral("notes.txt")), Path(QStringLiteral("empty"))}) {
    SCOPED_TRACE(dropped.toStdString());
    const auto data = UrlsOf({dropped});
    dialogShown |= WhenShown<TAddPictureDlg>(
      [&] {
        EXPECT_TRUE(Drop(form, *data));
        // The drop's work is a call queued for after the drop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
      },
      [](TAddPictureDlg&) {});
  }
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(AlbumPictures("a"), std::vector<std::string>{ToCatalogue(kept)});
  ASSERT_TRUE(WaitForFill(form));
  EXPECT_EQ(form.ListView->Count(), 1);
}

// With no album on show, File › New opens with the dropped pictures chosen;
// naming the album makes it and shows it.
TEST_F(PictureDropTest, WithNoAlbumFileNewOpensWithThePictures)
{
  const QString a = Picture(QStringLiteral("src/a.png"));
  Picture(QStringLiteral("dir/x.png"));
  Picture(QStringLiteral("dir/y.png"));
  Text(QStringLiteral("dir/notes.txt"));
  TMainForm form(*m_Catalogue);
  form.show();
  const auto data = UrlsOf({Path(QStringLiteral("dir")), a});
  bool named = false;
  ASSERT_TRUE(WhenShown<TAddPictureDlg>(
    [&] {
      ASSERT_TRUE(Drop(form, *data));
      EXPECT_TRUE(QTest::qWaitFor([&] { return named; }, 20000));
    },
    [&](TAddPictureDlg& dialog) {
      EXPECT_EQ(dialog.parentWidget(), &form);
      EXPECT_EQ(dialog.windowTitle(), Str(StrChoosePictures));
      EXPECT_EQ(dialog.ChosenPaths(), (QStringList{Path("dir/x.png"), Path("dir/y.png"), a}));
      EXPECT_EQ(dialog.SelectedList->item(0)->text(), QStringLiteral("x.png"));
      EXPECT_TRUE(dialog.Clear->isEnabled());
      named = WhenShown<TNewAlbumDlg>([&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                      [](TNewAlbumDlg& namer) {
                                        TypeText(namer.Name, QStringLiteral("拖来的"));
                                        QTest::mouseClick(namer.BtnOK, Qt::LeftButton);
                                      });
    }));
  EXPECT_TRUE(named);
  EXPECT_EQ(AlbumPictures("拖来的"),
            (std::vector<std::string>{ToCatalogue(Path("dir/x.png")), ToCatalogue(Path("dir/y.png")), ToCatalogue(a)}));
  EXPECT_EQ(Texts(form.ListView), (QStringList{"x.png", "y.png", "a.png"}));
}

// A new album that copies its pictures: the drop's pictures are copied by the
// dialog's commit, and the album names the copies.
TEST_F(PictureDropTest, ANewAlbumFromADropTakesCopiesWhenAsked)
{
  for (const char* name : {"p1.png", "p2.png", "p3.png"})
    Picture(QStringLiteral("dir/") + QLatin1String(name));
  const QString copies = Path(QStringLiteral("copies"));
  QDir::setCurrent(Path(QStringLiteral("dir")));
  TMainForm form(*m_Catalogue);
  form.show();
  const auto data = UrlsOf({Path(QStringLiteral("dir"))});
  bool done = false;
  ASSERT_TRUE(WhenShown<TAddPictureDlg>(
    [&] {
      ASSERT_TRUE(Drop(form, *data));
      EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    },
    [&](TAddPictureDlg& dialog) {
      EXPECT_TRUE(WhenShown<TNewAlbumDlg>([&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                          [&](TNewAlbumDlg& namer) {
                                            TypeText(namer.Name, QStringLiteral("copied"));
                                            QTest::mouseClick(namer.checkboxCopyFile, Qt::LeftButton);
                                            namer.Location->setText(copies);
                                            QTest::mouseClick(namer.BtnOK, Qt::LeftButton);
                                          }));
      done = true;
    }));
  std::vector<std::string> expected;
  for (const char* name : {"p1.png", "p2.png", "p3.png"}) {
    expected.push_back(ToCatalogue(copies + QLatin1Char('/') + QLatin1String(name)));
    EXPECT_TRUE(QFile::exists(copies + QLatin1Char('/') + QLatin1String(name))) << name;
  }
  EXPECT_EQ(AlbumPictures("copied"), expected);
}

}  // namespace PictureDrop_test
