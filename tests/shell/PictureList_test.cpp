// The thumbnail list: filling it from an album, the loaders' thumbnails
// landing on their own items, the hourglass, the tool tips, Delete picture,
// and items going away while their loaders run.
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "catalogue/Catalogue.h"
#include "common/refused_new.h"
#include "common/stalled_open.h"
#include "common/wait_until.h"
#include "dialogs/NewDlg.h"
#include "dialogs/SelAlbum.h"
#include "dialogs/addpicdlg.h"
#include "display/ThumbnailCache.h"
#include "display/planydec.h"
#include "display/plexcept.h"
#include "display/winbmpex.h"
#include "metadata/MetadataWrite.h"
#include "metadata/PhotoMetadata.h"
#include "platform/DataFolder.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MMTimer.h"
#include "platform/Settings.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "platform/Threads.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"
#include "slideshow/ShowPic.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PictureList_test {

namespace {

// A picture of one flat colour, so that a thumbnail tells whose it is.
struct Picture {
  QString name;
  QSize size;
  QRgb colour;
};

QRgb ColourOf(int i)
{
  return qRgb(40 + (i * 53) % 200, 30 + (i * 97) % 200, 20 + (i * 31) % 200);
}

bool Near(QRgb a, QRgb b)
{
  return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 && std::abs(qBlue(a) - qBlue(b)) <= 3;
}

QByteArray JpegOf(QSize size, QRgb colour)
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 95);
  return bytes;
}

// A 640 x 480 JPEG of one colour whose EXIF carries a camera's 160 x 120
// preview of another, so that a cell tells which it was drawn from.
QByteArray CameraJpeg(QRgb colour, QRgb previewColour)
{
  const QByteArray preview = JpegOf(QSize(160, 120), previewColour);
  QByteArray exif("Exif\0\0II", 8);
  const auto u16 = [&](unsigned v) { exif.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
  const auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto entry = [&](unsigned tag, unsigned type, unsigned value) {
    u16(tag);
    u16(type);
    u32(1);
    u32(value);
  };
  u16(42);
  u32(8);
  const unsigned ifd1 = 8 + 2 + 12 + 4;
  u16(1);
  entry(0x0112, 3, 1);  // orientation: as stored
  u32(ifd1);
  u16(3);
  entry(0x0103, 3, 6);  // a JPEG preview
  entry(0x0201, 4, ifd1 + 2 + 3 * 12 + 4);
  entry(0x0202, 4, unsigned(preview.size()));
  u32(0);
  exif.append(preview);
  QByteArray file = JpegOf(QSize(640, 480), colour);
  const int length = int(exif.size()) + 2;
  file.insert(2, QByteArray("\xFF\xE1", 2).append(char(length >> 8)).append(char(length & 0xFF)).append(exif));
  return file;
}

class PictureListTest : public ShellTest {
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    m_Form = std::make_unique<TMainForm>(*m_Catalogue);
    m_Form->show();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("pictures"))));
  }
  void TearDown() override
  {
    m_Form.reset();
    ShellTest::TearDown();
  }

  std::string Write(const Picture& picture, const QString& folder = QStringLiteral("pictures"))
  {
    const QString file = Path(folder + QLatin1Char('/') + picture.name);
    QImage image(picture.size, QImage::Format_RGB32);
    image.fill(picture.colour);
    EXPECT_TRUE(image.save(file, "PNG"));
    return ToCatalogue(file);
  }
  // Makes an album of the files (written or named only) and lists it.
  void MakeAlbum(const char* name, const std::vector<std::string>& paths)
  {
    Catalogue().AddAlbum(name);
    for (const std::string& path : paths)
      Catalogue().AppendPicture(path.c_str());
  }
  // Begins listing the album; Open waits until every picture is listed.
  void BeginOpen(const char* name)
  {
    Catalogue().SelectAlbum(name);
    m_Form->FillPictureList();
  }
  void Open(const char* name)
  {
    BeginOpen(name);
    ASSERT_TRUE(WaitForFill(*m_Form));
  }
  bool WaitForLoaders()
  {
    return QTest::qWaitFor([this] { return m_Form->ListView->LoadingCount() == 0; }, 120000);
  }

  // The index of the cell the row shows; 0 is the placeholder's.
  int CellOf(int row) const { return m_Form->ListView->ImageIndex(row); }
  // The colour in the middle of the item's thumbnail.
  QRgb ThumbnailCentre(int row) const { return m_Form->ListView->ImageList.Image(CellOf(row)).toImage().pixel(46, 46); }
  QString TipOf(int row) const
  {
    QString tip;
    m_Form->ListViewInfoTip(row, tip);
    return tip;
  }

  std::unique_ptr<TMainForm> m_Form;
};

TEST_F(PictureListTest, ListsTheAlbumAndEachThumbnailLandsOnItsItem)
{
  std::vector<std::string> paths;
  std::vector<Picture> pictures;
  for (int i = 0; i < 12; ++i) {
    pictures.push_back({QStringLiteral("p%1.png").arg(i), QSize(100 + 37 * i, 60 + 11 * i), ColourOf(i)});
    paths.push_back(Write(pictures.back()));
  }
  MakeAlbum("holiday", paths);
  BeginOpen("holiday");
  // The album is open at once; its pictures follow.
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - holiday"));
  EXPECT_TRUE(m_Form->AlbumOpen);
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::WaitCursor);
  ASSERT_TRUE(WaitForFill(*m_Form));

  ASSERT_EQ(m_Form->ListView->Count(), 12);
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - holiday"));
  EXPECT_TRUE(m_Form->AlbumOpen);
  EXPECT_TRUE(m_Form->AddPicture->isEnabled());
  EXPECT_TRUE(m_Form->SlideShow->isEnabled());
  EXPECT_EQ(m_Form->ListView->cursor().shape(),
            m_Form->ListView->LoadingCount() > 0 ? Qt::WaitCursor : Qt::ArrowCursor);
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(m_Form->ListView->Text(row), pictures[std::size_t(row)].name);
    EXPECT_EQ(m_Form->ListView->Data(row).PicturePath, paths[std::size_t(row)]);
  }

  ASSERT_TRUE(WaitForLoaders());
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(m_Form->ListView->ImageList.Count(), 13) << "the placeholder and one thumbnail each";
  for (int row = 0; row < 12; ++row) {
    SCOPED_TRACE(row);
    const Picture& picture = pictures[std::size_t(row)];
    EXPECT_NE(CellOf(row), 0);
    EXPECT_TRUE(Near(ThumbnailCentre(row), picture.colour));
    EXPECT_EQ(TipOf(row).toStdString(),
              std::to_string(picture.size.width()) + " x " + std::to_string(picture.size.height()) + " x 32 b ");
  }
  EXPECT_TRUE(TakeMessages().isEmpty());
}

TEST_F(PictureListTest, MissingFilesGiveOneBoxEachInAlbumOrderAndStayInTheAlbum)
{
  const std::string kept = Write({QStringLiteral("kept.png"), QSize(20, 20), ColourOf(1)});
  const std::string goneA = ToCatalogue(Path(QStringLiteral("pictures/gone-a.jpg")));
  const std::string goneB = ToCatalogue(Path(QStringLiteral("pictures/gone-b.jpg")));
  MakeAlbum("mixed", {goneA, kept, goneB});
  Open("mixed");

  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  const std::vector<std::string> gone{goneA, goneB};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(shown[i].text, Str(StrCannotOpen) + FromCatalogue(gone[std::size_t(i)]) + QStringLiteral(", ") +
                               Str(StrFileDamagedOrMissing));
    EXPECT_EQ(shown[i].title, Str(StrAppTitle));
    EXPECT_EQ(shown[i].icon, QMessageBox::Critical);
  }
  ASSERT_EQ(m_Form->ListView->Count(), 1);
  EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("kept.png"));
  Catalogue().SelectAlbum("mixed");
  EXPECT_EQ(Catalogue().PictureCount(), 3);
  ASSERT_TRUE(WaitForLoaders());
}

TEST_F(PictureListTest, LinksAreListedAsTheirTargetsAndADanglingOneGetsItsBoxInOrder)
{
  // The files sit in one folder, as an album's usually do, and that
  // folder's listing is what the fill consults first.
  const std::string a = Write({QStringLiteral("a.png"), QSize(20, 20), ColourOf(1)});
  const std::string b = Write({QStringLiteral("b.png"), QSize(20, 20), ColourOf(2)});
  const std::string toA = ToCatalogue(Path(QStringLiteral("pictures/to-a.png")));
  const std::string dangling = ToCatalogue(Path(QStringLiteral("pictures/dangling.png")));
  const std::string gone = ToCatalogue(Path(QStringLiteral("pictures/gone.png")));
  ASSERT_EQ(::symlink(a.c_str(), toA.c_str()), 0);
  ASSERT_EQ(::symlink("gone.png", dangling.c_str()), 0);
  MakeAlbum("links", {a, dangling, toA, gone, b});
  Open("links");

  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].text,
            Str(StrCannotOpen) + FromCatalogue(dangling) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing));
  EXPECT_EQ(shown[1].text,
            Str(StrCannotOpen) + FromCatalogue(gone) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing));
  ASSERT_EQ(m_Form->ListView->Count(), 3);
  const QString expected[] = {QStringLiteral("a.png"), QStringLiteral("to-a.png"), QStringLiteral("b.png")};
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(m_Form->ListView->Text(row), expected[row]);
  ASSERT_TRUE(WaitForLoaders());
  EXPECT_TRUE(Near(ThumbnailCentre(1), ColourOf(1)));
}

// The album is read on the fill's worker: a block the file no longer backs
// (cut short by another program after the album was chosen) is told once,
// nothing is listed, and the window goes on to the next album.
TEST_F(PictureListTest, AnAlbumTheFileNoLongerBacksIsToldOfOnceAndTheWindowGoesOn)
{
  const std::string a = Write({QStringLiteral("a.png"), QSize(20, 20), ColourOf(1)});
  MakeAlbum("whole", {a});
  MakeAlbum("cut", {a, a, a});
  Catalogue().SelectAlbum("cut");
  const QString db = QString::fromStdString(Catalogue().CataloguePath());
  ASSERT_TRUE(QFile::resize(db, QFileInfo(db).size() - 264));
  m_Form->FillPictureList();
  ASSERT_TRUE(WaitForFill(*m_Form));

  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, Str(StrCatalogueDamaged));
  EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
  EXPECT_EQ(m_Form->ListView->Count(), 0);

  Open("whole");
  EXPECT_TRUE(TakeMessages().isEmpty());
  ASSERT_EQ(m_Form->ListView->Count(), 1);
  EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("a.png"));
  ASSERT_TRUE(WaitForLoaders());
}

// Each loader reads its picture's metadata beside the thumbnail and the
// model carries it: what the sidecar says, what the picture itself says, an
// empty record for a picture that says nothing or cannot be read.
TEST_F(PictureListTest, EachItemCarriesWhatItsPictureAndItsSidecarSay)
{
  const auto writeJpeg = [&](const QString& name, QRgb colour) {
    const QString file = Path(QStringLiteral("pictures/") + name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(JpegOf(QSize(64, 48), colour));
    return ToCatalogue(file);
  };
  const std::string sidecarSays = writeJpeg(QStringLiteral("海边.jpg"), ColourOf(1));
  metadata::MetadataEdit beach;
  beach.rating = 4;
  beach.caption = "海边的日落";
  beach.keywords = std::vector<std::string>{"家人", "旅行"};
  metadata::WriteMetadata(sidecarSays, beach);
  const std::string pictureSays = writeJpeg(QStringLiteral("inside.jpg"), ColourOf(2));
  metadata::MetadataEdit inside;
  inside.rating = 2;
  inside.caption = "written into the picture";
  metadata::WriteMetadata(pictureSays, inside, metadata::WriteTarget::Picture);
  const std::string saysNothing = Write({QStringLiteral("plain.png"), QSize(30, 20), ColourOf(3)});
  const std::string broken = ToCatalogue(Path(QStringLiteral("pictures/broken.jpg")));
  {
    QFile junk(FromCatalogue(broken));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
  }
  MakeAlbum("told", {sidecarSays, pictureSays, saysNothing, broken});

  std::vector<int> told;
  QObject::connect(&m_Form->ListView->Model(), &QAbstractItemModel::dataChanged, m_Form.get(),
                   [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                     if (roles.contains(TPictureModel::MetadataRole))
                       for (int row = first.row(); row <= last.row(); ++row)
                         told.push_back(row);
                   });
  Open("told");
  ASSERT_TRUE(WaitForLoaders());
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3})) << "each row told once";

  const TPictureModel& model = m_Form->ListView->Model();
  ASSERT_EQ(model.Count(), 4);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    ASSERT_NE(model.Metadata(row), nullptr);
    EXPECT_EQ(model.index(row).data(TPictureModel::MetadataRole).value<metadata::SharedMetadata>(),
              model.Metadata(row));
  }
  EXPECT_EQ(model.Metadata(0)->rating, 4);
  EXPECT_EQ(model.Metadata(0)->caption, "海边的日落");
  EXPECT_EQ(model.Metadata(0)->keywords, (std::vector<std::string>{"家人", "旅行"}));
  EXPECT_EQ(model.Metadata(0)->sidecar, sidecarSays + ".xmp");
  EXPECT_EQ(model.Metadata(1)->rating, 2);
  EXPECT_EQ(model.Metadata(1)->caption, "written into the picture");
  EXPECT_TRUE(model.Metadata(1)->sidecar.empty());
  for (const int row : {2, 3}) {
    EXPECT_FALSE(model.Metadata(row)->rating);
    EXPECT_TRUE(model.Metadata(row)->caption.empty());
  }
  EXPECT_TRUE(model.Data(3).Broken) << "the thumbnail's failure is its own";
}

// An edit that reaches the model while the item's loader is still at work
// stays: the loader read the files before the edit was written.
TEST_F(PictureListTest, AnEditMadeWhileTheLoaderReadsIsNotUndoneByItsDelivery)
{
  const std::string held = Write({QStringLiteral("held.png"), QSize(30, 40), ColourOf(5)});
  metadata::MetadataEdit before;
  before.rating = 1;
  metadata::WriteMetadata(held, before);
  // The same picture twice: an edit reaches both rows.
  MakeAlbum("edited", {held, held});
  StalledOpen stall(held);
  Open("edited");
  ASSERT_TRUE(QTest::qWaitFor([] { return files::OpensStalled() >= 1; }, 30000));
  TPictureModel& model = m_Form->ListView->Model();
  EXPECT_EQ(model.Metadata(0), nullptr);

  auto edited = std::make_shared<metadata::PhotoMetadata>();
  edited->rating = 5;
  model.SetMetadata({{held, edited}});
  stall.Lift();
  ASSERT_TRUE(WaitForLoaders());
  EXPECT_FALSE(stall.LiftedByDeadline());
  for (const int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model.Metadata(row), edited);
  }
}

TEST_F(PictureListTest, AnEmptyOrAllMissingAlbumStillOpens)
{
  MakeAlbum("empty", {});
  Open("empty");
  EXPECT_EQ(m_Form->ListView->Count(), 0);
  EXPECT_EQ(m_Form->ListView->ImageList.Count(), 1) << "only the placeholder";
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - empty"));
  EXPECT_TRUE(m_Form->SlideShow->isEnabled());
  EXPECT_EQ(m_Form->ListView->LoadingCount(), 0);
}

// A picture that cannot be decoded is not left looking as if it were still
// loading: it gets the broken cell, and its tip says why.
TEST_F(PictureListTest, AnUndecodableFileGetsTheBrokenCellWithWhyAsItsTip)
{
  const QString broken = Path(QStringLiteral("pictures/broken.jpg"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\xff\xd8\xff not really a JPEG");
  file.close();
  std::string why;
  try {
    PLWinBmpEx picture;
    PLAnyPicDecoder::DecodeFile(std::filesystem::path(ToCatalogue(broken)), picture);
  } catch (const PLTextException& e) {
    why = UserMessage(e);
  }
  ASSERT_FALSE(why.empty());
  const std::string good = Write({QStringLiteral("good.png"), QSize(30, 40), ColourOf(2)});
  MakeAlbum("some bad", {ToCatalogue(broken), good});
  Open("some bad");

  ASSERT_TRUE(WaitForLoaders());
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::ArrowCursor);
  EXPECT_GT(m_Form->ListView->BrokenCell(), 0);
  EXPECT_EQ(CellOf(0), m_Form->ListView->BrokenCell());
  EXPECT_EQ(TipOf(0).toStdString(), why);
  EXPECT_NE(CellOf(1), 0);
  EXPECT_NE(CellOf(1), m_Form->ListView->BrokenCell());
  EXPECT_EQ(TipOf(1), QStringLiteral("30 x 40 x 32 b "));
  EXPECT_TRUE(TakeMessages().isEmpty()) << "a picture that cannot be read is not reported by a box";

  // Scrolled away and back, it is not loaded again: its cell stays broken.
  m_Form->ListView->ListViewScroll();
  EXPECT_EQ(m_Form->ListView->LoadingCount(), 0);
  EXPECT_EQ(CellOf(0), m_Form->ListView->BrokenCell());
}

// A FIFO where a picture should be (or anything else that is no plain
// file): listed, since it exists, but refused by its loader at once like any
// picture that cannot be read, and the hourglass clears.
TEST_F(PictureListTest, AFifoInTheAlbumGetsTheBrokenCellAndTheHourglassClears)
{
  const std::string before = Write({QStringLiteral("before.png"), QSize(30, 40), ColourOf(1)});
  const QString fifo = Path(QStringLiteral("pictures/stream.jpg"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const std::string after = Write({QStringLiteral("after.png"), QSize(50, 20), ColourOf(2)});
  MakeAlbum("with a fifo", {before, ToCatalogue(fifo), after});
  Open("with a fifo");
  ASSERT_EQ(m_Form->ListView->Count(), 3);

  if (!QTest::qWaitFor([this] { return m_Form->ListView->LoadingCount() == 0; }, 60000)) {
    ADD_FAILURE() << "a loader waits for the FIFO";
    // A writer that comes and goes lets the stuck reader go, so that the test ends.
    const int release = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0)
      ::close(release);
    ASSERT_TRUE(WaitForLoaders());
  }
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(CellOf(1), m_Form->ListView->BrokenCell());
  EXPECT_FALSE(TipOf(1).isEmpty());
  EXPECT_EQ(TipOf(0), QStringLiteral("30 x 40 x 32 b "));
  EXPECT_EQ(TipOf(2), QStringLiteral("50 x 20 x 32 b "));
  EXPECT_TRUE(TakeMessages().isEmpty());
}

// Quitting while a loader hangs in a read that may never end (a stalled
// network mount): the window goes at once and the loader is left to end by
// itself.
TEST_F(PictureListTest, TheWindowGoesWithoutWaitingForALoaderStuckInItsRead)
{
  using namespace std::chrono_literals;
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const std::string stuck = Write({QStringLiteral("stuck.png"), QSize(30, 40), ColourOf(3)});
  const std::string good = Write({QStringLiteral("good.png"), QSize(30, 40), ColourOf(4)});
  MakeAlbum("stalled", {stuck, good});
  StalledOpen stall(stuck);
  Open("stalled");
  ASSERT_TRUE(QTest::qWaitFor([] { return files::OpensStalled() == 1; }, 30000));
  // The other picture is not held up behind it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_Form->ListView->LoadingCount() == 1; }, 60000));
  EXPECT_NE(CellOf(1), 0);

  m_Form.reset();
  EXPECT_FALSE(stall.LiftedByDeadline()) << "closing waited for the stalled read";
  EXPECT_GE(threads::Running(), 1) << "the stuck loader's worker is left to itself";
  stall.Lift();
  EXPECT_TRUE(threads::WaitUntilNoneRunning(60s)) << "every worker ends once the read does";
}

TEST_F(PictureListTest, WithoutThreadsTheListStillFillsAndTheHourglassClears)
{
  const std::vector<Picture> pictures = {{QStringLiteral("a.png"), QSize(30, 40), ColourOf(5)},
                                         {QStringLiteral("b.png"), QSize(40, 30), ColourOf(6)}};
  MakeAlbum("no threads", {Write(pictures[0]), Write(pictures[1])});
  threads::Faults().refusedStarts = 1000;
  Open("no threads");
  threads::Faults() = {};
  ASSERT_EQ(m_Form->ListView->Count(), 2);
  EXPECT_EQ(m_Form->ListView->LoadingCount(), 0) << "a loader that cannot run counts as finished";
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - no threads"));
  EXPECT_EQ(CellOf(0), 0);
  EXPECT_EQ(CellOf(1), 0);
  EXPECT_TRUE(TakeMessages().isEmpty());

  // Threads back: the next fill loads as usual.
  Open("no threads");
  ASSERT_TRUE(WaitForLoaders());
  for (int row = 0; row < 2; ++row)
    EXPECT_TRUE(Near(ThumbnailCentre(row), pictures[std::size_t(row)].colour)) << row;
}

// A folder of the album on a stalled mount: the pictures before it are
// listed and the window goes on while the fill waits for it; the rest
// follow in album order once it answers, and the missing picture's box
// after them.
TEST_F(PictureListTest, AFolderOnAStalledMountHoldsUpTheFillNotTheWindow)
{
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("slow"))));
  const std::string before = Write({QStringLiteral("before.png"), QSize(20, 20), ColourOf(1)});
  const std::string held = Write({QStringLiteral("held.png"), QSize(20, 20), ColourOf(2)}, QStringLiteral("slow"));
  const std::string gone = ToCatalogue(Path(QStringLiteral("pictures/gone.png")));
  const std::string after = Write({QStringLiteral("after.png"), QSize(20, 20), ColourOf(3)});
  MakeAlbum("mount", {before, held, gone, after});
  StalledOpen stall(ToCatalogue(Path(QStringLiteral("slow"))), std::chrono::seconds(20));

  BeginOpen("mount");
  ASSERT_TRUE(WaitUntil([this] { return files::OpensStalled() == 1 && m_Form->ListView->Count() == 1; }));
  bool posted = false;
  QMetaObject::invokeMethod(
    m_Form.get(), [&posted] { posted = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&posted] { return posted; }));
  EXPECT_TRUE(m_Form->ListView->Filling());
  EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("before.png"));
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - mount"));
  EXPECT_TRUE(TakeMessages().isEmpty()) << "a box before the list is complete";

  stall.Lift();
  ASSERT_TRUE(WaitForFill(*m_Form));
  EXPECT_FALSE(stall.LiftedByDeadline());
  ASSERT_EQ(m_Form->ListView->Count(), 3);
  const QString expected[] = {QStringLiteral("before.png"), QStringLiteral("held.png"), QStringLiteral("after.png")};
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(m_Form->ListView->Text(row), expected[row]);
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text,
            Str(StrCannotOpen) + FromCatalogue(gone) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing));
  ASSERT_TRUE(WaitForLoaders());
}

// A fill left stalled by another album, or by the window closing: what its
// worker finds once the mount answers reaches no list and no box, and the
// window never waits for it.
TEST_F(PictureListTest, AFillLeftWhileStalledDeliversNothingAndIsNotWaitedFor)
{
  using namespace std::chrono_literals;
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("slow"))));
  const std::string held = Write({QStringLiteral("held.png"), QSize(20, 20), ColourOf(2)}, QStringLiteral("slow"));
  const std::string gone = ToCatalogue(Path(QStringLiteral("pictures/gone.png")));
  const std::string kept = Write({QStringLiteral("kept.png"), QSize(20, 20), ColourOf(4)});
  MakeAlbum("stuck", {held, gone});
  MakeAlbum("quick", {kept});
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "the window closed" : "another album opened");
    if (!m_Form) {
      m_Form = std::make_unique<TMainForm>(*m_Catalogue);
      m_Form->show();
    }
    StalledOpen stall(ToCatalogue(Path(QStringLiteral("slow"))), 20s);
    BeginOpen("stuck");
    ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; }));
    if (closing)
      m_Form.reset();
    else
      Open("quick");
    EXPECT_FALSE(stall.LiftedByDeadline());
    // The loaders' workers stay while their window does; the stalled fill's
    // ends once the mount answers.
    const int running = threads::Running();
    stall.Lift();
    if (closing)
      ASSERT_TRUE(threads::WaitUntilNoneRunning(60s));
    else
      ASSERT_TRUE(WaitUntil([running] { return threads::Running() == running - 1; }, 60s));
    // Whatever the worker posted before it ended is delivered now.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(TakeMessages().isEmpty());
    if (closing)
      continue;
    EXPECT_FALSE(m_Form->ListView->Filling());
    ASSERT_EQ(m_Form->ListView->Count(), 1);
    EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("kept.png"));
    EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - quick"));
  }
}

// Each allocation of starting a loader refused in turn: the loader either
// runs or fails at once, and the count stays balanced either way.
TEST_F(PictureListTest, ARefusedAllocationFailsOnlyThatLoader)
{
  if (!CanRefuseNew)
    GTEST_SKIP() << "no refusals under the thread checker";
  const std::string path = Write({QStringLiteral("one.png"), QSize(30, 40), ColourOf(7)});
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    TThumbnailLoaders loaders;
    int delivered = 0;
    QObject::connect(&loaders, &TThumbnailLoaders::Delivered, [&](std::uint64_t key, const QImage&, const QString&) {
      EXPECT_EQ(key, 42u);
      ++delivered;
    });
    std::string copy = path;
    refuseNew = n;
    EXPECT_NO_THROW(loaders.Start(42, std::move(copy)));
    const bool refused = refuseNew == 0;
    refuseNew = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaders.LoadingCount() == 0; }, 120000));
    QCoreApplication::processEvents();
    if (!refused) {
      EXPECT_EQ(delivered, 1);
      break;
    }
    EXPECT_LE(delivered, 1);
    ASSERT_LT(n, 1000);
  }
}

// Large enough that a refill or a deletion comes while loaders still run.
std::vector<Picture> SlowPictures(const QString& prefix, int count, int first)
{
  std::vector<Picture> pictures;
  for (int i = 0; i < count; ++i)
    pictures.push_back({QStringLiteral("%1%2.png").arg(prefix).arg(i), QSize(900, 700), ColourOf(first + i)});
  return pictures;
}

TEST_F(PictureListTest, RefillWhileLoadersRunPutsNoOldThumbnailOnANewItem)
{
  std::vector<std::string> first;
  for (const Picture& picture : SlowPictures(QStringLiteral("a"), 40, 0))
    first.push_back(Write(picture));
  const std::vector<Picture> second = SlowPictures(QStringLiteral("b"), 6, 100);
  std::vector<std::string> secondPaths;
  for (const Picture& picture : second)
    secondPaths.push_back(Write(picture));
  MakeAlbum("first", first);
  MakeAlbum("second", secondPaths);

  Open("first");
  ASSERT_GT(m_Form->ListView->LoadingCount(), 0);
  Open("second");
  ASSERT_TRUE(WaitForLoaders());
  // Let any stale delivery that could still be posted arrive.
  QTest::qWait(50);

  ASSERT_EQ(m_Form->ListView->Count(), 6);
  EXPECT_EQ(m_Form->ListView->ImageList.Count(), 7) << "no thumbnail of the first album was added";
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(Near(ThumbnailCentre(row), second[std::size_t(row)].colour));
    EXPECT_EQ(TipOf(row), QStringLiteral("900 x 700 x 32 b "));
  }
  EXPECT_EQ(m_Form->ListView->cursor().shape(), Qt::ArrowCursor);
}

// A result that arrives for an item gone meanwhile (refilled, deleted) is
// found by its key and dropped, not written onto whatever stands at its row.
TEST_F(PictureListTest, AResultForAnItemGoneIsDropped)
{
  const std::vector<Picture> pictures = {{QStringLiteral("a.png"), QSize(30, 40), ColourOf(1)},
                                         {QStringLiteral("b.png"), QSize(40, 30), ColourOf(2)}};
  MakeAlbum("twice", {Write(pictures[0]), Write(pictures[1])});
  Open("twice");
  ASSERT_TRUE(WaitForLoaders());
  const std::uint64_t refilled = m_Form->ListView->Model().Key(0);
  const std::uint64_t deleted = m_Form->ListView->Model().Key(1);
  Open("twice");
  ASSERT_TRUE(WaitForLoaders());
  ASSERT_NE(m_Form->ListView->Model().Key(0), refilled);
  m_Form->ListView->DeleteListItem(1);
  const int cells = m_Form->ListView->ImageList.Count();

  QImage stale(92, 92, QImage::Format_RGB32);
  stale.fill(Qt::magenta);
  for (const std::uint64_t key : {refilled, deleted}) {
    SCOPED_TRACE(key);
    m_Form->ListView->LoaderDelivered(key, stale, QStringLiteral("1 x 1 x 1 b "));
    ASSERT_EQ(m_Form->ListView->Count(), 1);
    EXPECT_TRUE(Near(ThumbnailCentre(0), pictures[0].colour));
    EXPECT_EQ(TipOf(0), QStringLiteral("30 x 40 x 32 b "));
    EXPECT_EQ(m_Form->ListView->ImageList.Count(), cells);
  }
}

TEST_F(PictureListTest, DeletePictureWhileLoadersRunRemovesExactlyThatEntry)
{
  const std::vector<Picture> pictures = SlowPictures(QStringLiteral("c"), 30, 7);
  std::vector<std::string> paths;
  for (const Picture& picture : pictures)
    paths.push_back(Write(picture));
  // The same picture twice: only the first entry goes.
  paths.push_back(paths[20]);
  MakeAlbum("busy", paths);
  Open("busy");

  for (const int row : {29, 20, 3}) {
    m_Form->ListView->SetCurrentRow(row);
    m_Form->DelPictureClick();
  }
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0].text, Str(StrConfirmDropAlbum) + QStringLiteral("c29.png ?"));
  EXPECT_EQ(shown[0].icon, QMessageBox::Question);
  EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);

  ASSERT_TRUE(WaitForLoaders());
  ASSERT_EQ(m_Form->ListView->Count(), 28);
  std::vector<std::string> expected = paths;
  for (const int index : {29, 20, 3})
    expected.erase(expected.begin() + index);
  Catalogue().SelectAlbum("busy");
  ASSERT_EQ(Catalogue().PictureCount(), 28);
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    Catalogue().ReadNextPicture();
    EXPECT_EQ(Catalogue().CurrentPicturePath(), expected[std::size_t(i)]);
    EXPECT_EQ(m_Form->ListView->Data(i).PicturePath, expected[std::size_t(i)]);
    EXPECT_NE(CellOf(i), 0);
  }
}

TEST_F(PictureListTest, DeletePictureAnsweredNoChangesNothing)
{
  MakeAlbum("keep", {Write({QStringLiteral("k.png"), QSize(10, 10), ColourOf(3)})});
  Open("keep");
  m_Boxes->AnswerWith(QMessageBox::No);
  m_Form->ListView->SetCurrentRow(0);
  m_Form->DelPictureClick();
  EXPECT_EQ(TakeMessages().size(), 1);
  EXPECT_EQ(m_Form->ListView->Count(), 1);
  Catalogue().SelectAlbum("keep");
  EXPECT_EQ(Catalogue().PictureCount(), 1);
  ASSERT_TRUE(WaitForLoaders());
}

// Delete picture, Enter, Delete picture, Enter must not take a second
// picture: after a deletion nothing is selected, wherever the picture stood.
TEST_F(PictureListTest, DeletingAPictureLeavesNothingSelectedAndASecondPressDoesNothing)
{
  const char* const names[] = {"p0.png", "p1.png", "p2.png"};
  for (const int row : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    const std::string album = "rows" + std::to_string(row);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
      paths.push_back(Write({QString::fromUtf8(names[i]), {16, 16}, ColourOf(i)}));
    MakeAlbum(album.c_str(), paths);
    Open(album.c_str());
    ASSERT_TRUE(WaitForLoaders());
    m_Form->ListView->doItemsLayout();
    QTest::mouseClick(m_Form->ListView->viewport(), Qt::LeftButton, {}, m_Form->ListView->ItemRect(row).center());
    ASSERT_TRUE(m_Form->tbDelPicture->isEnabled());

    QTest::mouseClick(m_Form->tbDelPicture, Qt::LeftButton);
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, Str(StrConfirmDropAlbum) + QString::fromUtf8(names[row]) + QStringLiteral(" ?"));
    ASSERT_EQ(m_Form->ListView->Count(), 2);
    EXPECT_EQ(m_Form->ListView->SelectedRow(), -1);
    EXPECT_FALSE(m_Form->ListView->currentIndex().isValid());
    EXPECT_TRUE(m_Form->tbDelPicture->isEnabled()) << "the button keeps its state";

    // The second press finds nothing selected: no question, no deletion.
    QTest::mouseClick(m_Form->tbDelPicture, Qt::LeftButton);
    EXPECT_TRUE(TakeMessages().isEmpty());
    EXPECT_EQ(m_Form->ListView->Count(), 2);
    std::vector<std::string> expected = paths;
    expected.erase(expected.begin() + row);
    Catalogue().SelectAlbum(album.c_str());
    ASSERT_EQ(Catalogue().PictureCount(), 2);
    for (const std::string& path : expected) {
      Catalogue().ReadNextPicture();
      EXPECT_EQ(Catalogue().CurrentPicturePath(), path);
    }
  }
}

// The key works without the Edit menu ever having been opened.
TEST_F(PictureListTest, CtrlXDeletesTheSelectedPictureBeforeTheEditMenuWasOpened)
{
  const std::vector<std::string> paths = {Write({QStringLiteral("x0.png"), {16, 16}, ColourOf(0)}),
                                          Write({QStringLiteral("x1.png"), {16, 16}, ColourOf(1)})};
  MakeAlbum("keys", paths);
  Open("keys");
  ASSERT_TRUE(WaitForLoaders());
  m_Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_Form.get()));

  // Nothing selected: the key asks nothing.
  QTest::keyClick(m_Form.get(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(TakeMessages().isEmpty());
  EXPECT_EQ(m_Form->ListView->Count(), 2);

  m_Form->ListView->SetCurrentRow(1);
  EXPECT_FALSE(m_Form->DelPicture->isEnabled()) << "the menu item still waits for its menu";
  QTest::keyClick(m_Form.get(), Qt::Key_X, Qt::ControlModifier);
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, Str(StrConfirmDropAlbum) + QStringLiteral("x1.png ?"));
  ASSERT_EQ(m_Form->ListView->Count(), 1);
  EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("x0.png"));
  Catalogue().SelectAlbum("keys");
  EXPECT_EQ(Catalogue().PictureCount(), 1);
}

// Once the album on show is deleted, the list is empty and Delete picture's
// button says so.
TEST_F(PictureListTest, DeletingTheShownAlbumDisablesTheDeletePictureButton)
{
  MakeAlbum("gone", {Write({QStringLiteral("g0.png"), {16, 16}, ColourOf(0)})});
  Open("gone");
  ASSERT_TRUE(WaitForLoaders());
  m_Form->ListView->doItemsLayout();
  QTest::mouseClick(m_Form->ListView->viewport(), Qt::LeftButton, {}, m_Form->ListView->ItemRect(0).center());
  ASSERT_TRUE(m_Form->tbDelPicture->isEnabled());

  ASSERT_TRUE(WhenShown<TSelectAlbumFrm>([&] { m_Form->FileDelete->trigger(); },
                                         [&](TSelectAlbumFrm& chooser) {
                                           const auto found =
                                             chooser.ListBox->findItems(QStringLiteral("gone"), Qt::MatchExactly);
                                           ASSERT_EQ(found.size(), 1);
                                           chooser.ListBox->setCurrentItem(found.first());
                                           QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
                                         }));
  ASSERT_EQ(TakeMessages().size(), 1);
  EXPECT_EQ(m_Form->ListView->Count(), 0);
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo"));
  EXPECT_FALSE(m_Form->tbDelPicture->isEnabled());
}

// A camera photo seen for the first time shows its EXIF preview's cell at
// once and the picture's own once decoded; the cache holds only the
// picture's. A photo without a preview, or one cached already, shows its
// own cell alone.
TEST_F(PictureListTest, ACameraPhotoShowsItsPreviewFirstAndThenItsOwnCell)
{
  const QRgb picture = qRgb(40, 60, 200);
  const QRgb preview = qRgb(210, 40, 40);
  const struct {
    const char* what;
    bool withPreview;
    bool reopened;
    std::vector<QRgb> cells;
  } cases[] = {
    {"first open, with a preview", true, false, {preview, picture}},
    {"first open, without a preview", false, false, {picture}},
    {"reopened, with a preview", true, true, {picture}},
  };
  const auto close = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 &&
           std::abs(qBlue(a) - qBlue(b)) <= 12;
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = Path(QStringLiteral("pictures/camera%1.jpg").arg(++index));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.withPreview ? CameraJpeg(picture, preview) : JpegOf(QSize(640, 480), picture));
    out.close();
    const std::string path = ToCatalogue(file);
    const std::string album = "camera " + std::to_string(index);
    MakeAlbum(album.c_str(), {path});
    if (c.reopened) {
      Open(album.c_str());
      ASSERT_TRUE(WaitForLoaders());
    }

    std::vector<QRgb> shown;
    const QMetaObject::Connection watch =
      QObject::connect(&m_Form->ListView->Model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& changed) {
        if (changed.row() == 0 && CellOf(0) != m_Form->ListView->PlaceholderCell())
          shown.push_back(ThumbnailCentre(0));
      });
    Open(album.c_str());
    ASSERT_TRUE(WaitForLoaders());
    QObject::disconnect(watch);

    ASSERT_EQ(shown.size(), c.cells.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
      EXPECT_TRUE(close(shown[i], c.cells[i])) << i << ": " << std::hex << shown[i];
    EXPECT_TRUE(TipOf(0).startsWith(QStringLiteral("640 x 480 x "))) << TipOf(0).toStdString();
    const std::optional<files::Stamp> stamp = files::Stamp::Of(path);
    ASSERT_TRUE(stamp);
    const std::optional<ThumbnailCache::Entry> cached =
      ThumbnailCache(ThumbnailCacheFolder()).Find(path, ThumbnailFlavour::Normal, *stamp, true);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(close(cached->image.pixel(cached->image.width() / 2, cached->image.height() / 2), picture));
  }
}

TEST_F(PictureListTest, ItemsScrolledIntoViewAreLoadedFirst)
{
  constexpr int Count = 60;
  const std::vector<Picture> pictures = SlowPictures(QStringLiteral("s"), Count, 0);
  std::vector<std::string> paths;
  for (const Picture& picture : pictures)
    paths.push_back(Write(picture));
  MakeAlbum("long", paths);
  m_Form->resize(460, 346);
  Open("long");
  m_Form->ListView->doItemsLayout();
  QScrollBar* bar = m_Form->ListView->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());

  auto loaded = [&](int row) { return CellOf(row) != 0; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(Count - 1); }, 120000));
  int done = 0;
  for (int row = 0; row < Count; ++row)
    done += loaded(row);
  EXPECT_LT(done, Count / 2) << "the last item arrived only after most of those before it";
  ASSERT_TRUE(WaitForLoaders());
}

TEST_F(PictureListTest, ALongAlbumKeepsCellsNearTheViewAndFindsEveryOneAgainFromTheCache)
{
  constexpr int Count = 400;
  std::vector<std::string> paths;
  for (int i = 0; i < Count; ++i)
    paths.push_back(Write({QStringLiteral("w%1.png").arg(i), QSize(40 + i % 7, 30), ColourOf(i)}));
  MakeAlbum("long", paths);
  m_Form->resize(460, 346);
  Open("long");
  ASSERT_TRUE(WaitForLoaders());
  TPictureGrid* list = m_Form->ListView;
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);

  // The files now say nothing a decoder could show, yet keep their size and
  // time: a cell that comes back can only have come from the cache.
  for (const std::string& path : paths) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const std::string junk(std::size_t(status.st_size), 'x');
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
    ::close(fd);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  const auto inView = [&] {
    std::vector<int> rows;
    for (int row = 0; row < Count; ++row)
      if (list->viewport()->rect().intersects(list->ItemRect(row)))
        rows.push_back(row);
    return rows;
  };
  // Every item in view shows its own picture.
  const auto viewComplete = [&] {
    for (int row : inView())
      if (CellOf(row) == 0 || !Near(ThumbnailCentre(row), ColourOf(row)))
        return false;
    return true;
  };
  for (const int value : {bar->maximum(), 0, bar->maximum() / 2, bar->maximum()}) {
    SCOPED_TRACE(value);
    bar->setValue(value);
    ASSERT_FALSE(inView().empty());
    ASSERT_TRUE(QTest::qWaitFor(viewComplete, 60000));
    ASSERT_TRUE(WaitForLoaders());
    // Far from the view, items hold no cell of their own.
    EXPECT_LT(m_Form->ListView->ImageList.Count(), Count / 2);
    const int far = value == 0 ? Count - 1 : 0;
    EXPECT_EQ(CellOf(far), 0);
  }
  // The tips stay, cells or not.
  for (int row : {0, Count / 2, Count - 1})
    EXPECT_EQ(TipOf(row).toStdString(), std::to_string(40 + row % 7) + " x 30 x 32 b ");
  EXPECT_TRUE(TakeMessages().isEmpty());
}

}  // namespace

// The viewer as the main window opens it: from the list, in list order.
class FullScreenTest : public PictureListTest {
protected:
  // Runs the command and returns what the viewer was given, as it shows.
  struct Seen {
    bool shown = false;
    int index = -1;
    bool autoPlay = false;
    int interval = 0;
    QRgb centre = 0;
  };
  Seen WhenViewing(const std::function<void()>& command)
  {
    Seen seen;
    seen.shown = WhenShown<TFullScr>(command, [&](TFullScr& viewer) {
      seen.index = viewer.CurrentIndex;
      seen.autoPlay = viewer.AutoPlay;
      seen.interval = viewer.SwitchTimer->interval();
      const QImage surface = viewer.Surface();
      seen.centre = surface.pixel(surface.width() / 2, surface.height() / 2);
      QTest::keyClick(&viewer, Qt::Key_Escape);
    });
    EXPECT_TRUE(m_Form->findChildren<TFullScr*>().isEmpty()) << "the viewer has gone";
    return seen;
  }
  void MakeColourAlbum(int count)
  {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
      paths.push_back(Write({QStringLiteral("p%1.png").arg(i), {32, 24}, ColourOf(i)}));
    MakeAlbum("colours", paths);
    Open("colours");
    ASSERT_TRUE(WaitForLoaders());
  }
};

TEST_F(FullScreenTest, DoubleClickOnAThumbnailViewsThatPictureByHand)
{
  ShowPictureType = int(PictureDisplayMode::FullScreen);
  MakeColourAlbum(4);
  QWidget* viewport = m_Form->ListView->viewport();
  const QPoint third = m_Form->ListView->ItemRect(2).center();
  // A user's double-click begins with the press that selects.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, third);
  const Seen seen = WhenViewing([&] { QTest::mouseDClick(viewport, Qt::LeftButton, {}, third); });
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.index, 2);
  EXPECT_FALSE(seen.autoPlay);
  EXPECT_EQ(seen.centre, ColourOf(2));

  // Nothing selected: nothing opens.
  m_Form->ListView->clearSelection();
  EXPECT_FALSE(WhenViewing([&] { m_Form->ListViewDblClick(); }).shown);
}

// Each button, on a picture and on empty space: the click leaves the
// selection where the pointer is and the Delete-picture button follows it;
// only the left button's double-click on a picture views it.
TEST_F(FullScreenTest, ClicksAndDoubleClicksByButtonAndPlace)
{
  ShowPictureType = int(PictureDisplayMode::FullScreen);
  MakeColourAlbum(3);
  TPictureGrid* list = m_Form->ListView;
  QWidget* viewport = list->viewport();
  list->doItemsLayout();
  const QPoint third = list->ItemRect(2).center();
  const QPoint empty = viewport->rect().bottomRight() - QPoint(4, 4);
  ASSERT_EQ(list->RowAt(empty), -1);

  const struct {
    Qt::MouseButton button;
    bool onItem;
    bool views;
  } cases[] = {
    {Qt::LeftButton, true, true},    {Qt::LeftButton, false, false},  {Qt::RightButton, true, false},
    {Qt::RightButton, false, false}, {Qt::MiddleButton, true, false}, {Qt::MiddleButton, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << int(c.button) << (c.onItem ? " on a picture" : " on empty space"));
    const QPoint at = c.onItem ? third : empty;
    // The first picture is highlighted before each click.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, list->ItemRect(0).center());
    ASSERT_EQ(list->SelectedRow(), 0);
    ASSERT_TRUE(m_Form->tbDelPicture->isEnabled());

    QTest::mouseClick(viewport, c.button, {}, at);
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (c.onItem) {
      ASSERT_EQ(selected.size(), 1);
      EXPECT_EQ(selected.first().row(), 2);
    } else {
      EXPECT_TRUE(selected.isEmpty());
    }
    EXPECT_EQ(m_Form->tbDelPicture->isEnabled(), c.onItem);

    // A user's double-click begins with a click; the bare double-click
    // shows that the highlighted picture is not the one viewed.
    for (const bool withClick : {true, false}) {
      SCOPED_TRACE(withClick ? "click, double-click" : "double-click alone");
      QTest::mouseClick(viewport, Qt::LeftButton, {}, list->ItemRect(0).center());
      const Seen seen = WhenViewing([&] {
        if (withClick)
          QTest::mouseClick(viewport, c.button, {}, at);
        QTest::mouseDClick(viewport, c.button, {}, at);
      });
      EXPECT_EQ(seen.shown, c.views);
      if (c.views) {
        EXPECT_EQ(seen.index, 2);
      }
    }
  }
}

TEST_F(FullScreenTest, SlideShowStartsAtTheFirstPictureWhateverIsSelected)
{
  ShowPictureType = int(PictureDisplayMode::FullScreen);
  AutoPlayDelayTime = 5;
  MakeColourAlbum(3);
  m_Form->ListView->SetCurrentRow(2);
  for (const auto& command : std::vector<std::function<void()>>{
         [&] { m_Form->SlideShow->trigger(); }, [&] { QTest::mouseClick(m_Form->tbPlay, Qt::LeftButton); }}) {
    const Seen seen = WhenViewing(command);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.index, 0);
    EXPECT_TRUE(seen.autoPlay);
    EXPECT_EQ(seen.interval, 5000);
    EXPECT_EQ(seen.centre, ColourOf(0));
  }
}

// F5 starts where the settings say; Shift+F5 and the handler the grid's
// menu calls always at the selected picture; with none selected, the first.
TEST_F(FullScreenTest, TheSlideShowStartsWhereTheSettingAndTheCommandSay)
{
  ShowPictureType = int(PictureDisplayMode::FullScreen);
  MakeColourAlbum(3);
  EXPECT_EQ(m_Form->SlideShowFromHere->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
  EXPECT_TRUE(m_Form->SlideShowFromHere->isEnabled());
  const std::function<void()> f5 = [&] { m_Form->SlideShow->trigger(); };
  const std::function<void()> shiftF5 = [&] { m_Form->SlideShowFromHere->trigger(); };
  const std::function<void()> fromHere = [&] { m_Form->ListSlideShowItem->trigger(); };
  const struct {
    const char* what;
    ShowStart start;
    int selected;  // -1: none
    const std::function<void()>& command;
    int index;
  } cases[] = {
    {"F5 from the first", ShowStart::First, 2, f5, 0},
    {"F5 from the selected", ShowStart::Selected, 2, f5, 2},
    {"F5 from the selected, none selected", ShowStart::Selected, -1, f5, 0},
    {"Shift+F5", ShowStart::First, 1, shiftF5, 1},
    {"Shift+F5, none selected", ShowStart::First, -1, shiftF5, 0},
    {"the list's menu, from here", ShowStart::First, 2, fromHere, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlideShowOptions.start = c.start;
    if (c.selected < 0)
      m_Form->ListView->selectionModel()->clear();
    else
      m_Form->ListView->SetCurrentRow(c.selected);
    const Seen seen = WhenViewing(c.command);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.autoPlay);
    EXPECT_EQ(seen.index, c.index);
    EXPECT_EQ(seen.centre, ColourOf(c.index));
  }
}

TEST_F(FullScreenTest, ASlideShowOfAnEmptyAlbumStillOpens)
{
  MakeAlbum("empty", {});
  Open("empty");
  m_Form->SlideShow->setEnabled(true);
  const Seen seen = WhenViewing([&] { m_Form->tbPlayClick(); });
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.centre, qRgb(0, 0, 0));
}

// Closed by a call rather than a key, the viewer opened from the main window
// leaves no transition and no timer behind once the command has returned.
TEST_F(FullScreenTest, AViewerClosedAnyWayLeavesNoTimerBehind)
{
  ShowPictureType = int(PictureDisplayMode::FullScreen);
  AutoPlayDelayTime = 1;
  MakeColourAlbum(2);
  const int periodsBefore = mmtimer::BegunPeriods();
  const std::pair<const char*, std::function<void(TFullScr&)>> ways[] = {
    {"done", [](TFullScr& viewer) { viewer.done(QDialog::Accepted); }},
    {"accept", [](TFullScr& viewer) { viewer.accept(); }},
    {"hide", [](TFullScr& viewer) { viewer.hide(); }},
  };
  for (const auto& [way, close] : ways) {
    SCOPED_TRACE(way);
    bool closedDuringChange = false;
    EXPECT_TRUE(WhenShown<TFullScr>([&] { m_Form->tbPlayClick(); },
                                    [&, close = close](TFullScr& viewer) {
                                      ASSERT_TRUE(QTest::qWaitFor(
                                        [&] { return viewer.Transitions().TransitionRunning(); }, 60000));
                                      close(viewer);
                                      closedDuringChange = true;
                                    }));
    EXPECT_TRUE(closedDuringChange);
    EXPECT_TRUE(m_Form->findChildren<TFullScr*>().isEmpty()) << "the viewer has gone";
    EXPECT_EQ(mmtimer::EventCount(), 0u);
    EXPECT_EQ(mmtimer::BegunPeriods(), periodsBefore);
  }
}

// Delete picture and Add pictures act on the album the list shows, also
// after an add failed half-way and left its new album current.
class ShownAlbumTest : public PictureListTest {
protected:
  void TearDown() override
  {
    files::Faults() = {};
    PictureListTest::TearDown();
  }

  // Lists album "A" of two pictures.
  void ShowAlbumA()
  {
    m_A = {Write({QStringLiteral("a0.png"), {20, 20}, ColourOf(0)}),
           Write({QStringLiteral("a1.png"), {20, 20}, ColourOf(1)})};
    MakeAlbum("A", m_A);
    Open("A");
    ASSERT_TRUE(WaitForLoaders());
  }

  // Writes AddAlbum makes on a catalogue like the test's, counted on one of
  // its own.
  int WritesOfAddAlbum()
  {
    const QString folder = Path(QStringLiteral("count"));
    EXPECT_TRUE(QDir().mkpath(folder));
    AlbumDB scratch(ToCatalogue(folder));
    scratch.OpenCatalogue();
    scratch.AddAlbum("A");
    files::Faults().writesBeforeFailure = 1000;
    scratch.AddAlbum("B");
    const int writes = 1000 - files::Faults().writesBeforeFailure;
    files::Faults() = {};
    return writes;
  }

  // File > New for album "B" with one picture, failing on the first write
  // after AddAlbum: "B" is made and current, the list still shows "A".
  void FailedNewAlbumB()
  {
    const int writes = WritesOfAddAlbum();
    m_B = Write({QStringLiteral("b0.png"), {20, 20}, ColourOf(5)});
    EXPECT_TRUE(WhenShown<TAddPictureDlg>([&] { m_Form->FileNewItem->trigger(); },
                                          [&](TAddPictureDlg& dialog) {
                                            dialog.SelectedList->addItem(FromCatalogue(m_B));
                                            EXPECT_TRUE(WhenShown<TNewAlbumDlg>(
                                              [&] {
                                                files::Faults().writesBeforeFailure = writes;
                                                QTest::mouseClick(dialog.Create, Qt::LeftButton);
                                                files::Faults() = {};
                                              },
                                              [](TNewAlbumDlg& namer) {
                                                TypeText(namer.Name, QStringLiteral("B"));
                                                QTest::mouseClick(namer.BtnOK, Qt::LeftButton);
                                              }));
                                          }));
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(Str(StrWriteFailed))) << shown[0].text.toStdString();
    ASSERT_TRUE(SameAlbumName(Catalogue().CurrentAlbumName(), "B")) << "the failed add left B current";
    ASSERT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - A"));
    ASSERT_EQ(m_Form->ListView->Count(), 2);
  }

  std::vector<std::string> m_A;
  std::string m_B;
};

TEST_F(ShownAlbumTest, AfterAFailedAddDeletePictureDeletesFromTheAlbumOnShow)
{
  ShowAlbumA();
  FailedNewAlbumB();
  // B holds the picture whose path is deleted, so that a delete that
  // reached B would be seen there.
  Catalogue().AppendPicture(m_A[1].c_str());
  m_Form->ListView->SetCurrentRow(1);
  m_Form->DelPictureClick();
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, Str(StrConfirmDropAlbum) + QStringLiteral("a1.png ?"));
  EXPECT_EQ(AlbumPictures("A"), std::vector<std::string>{m_A[0]});
  EXPECT_EQ(AlbumPictures("B"), std::vector<std::string>{m_A[1]});
  ASSERT_EQ(m_Form->ListView->Count(), 1);
  EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("a0.png"));
}

TEST_F(ShownAlbumTest, AfterAFailedAddAddPicturesExtendsTheAlbumOnShow)
{
  ShowAlbumA();
  FailedNewAlbumB();
  const std::string added = Write({QStringLiteral("a2.png"), {20, 20}, ColourOf(2)});
  EXPECT_TRUE(WhenShown<TAddPictureDlg>([&] { m_Form->AddPicture->trigger(); },
                                        [&](TAddPictureDlg& dialog) {
                                          EXPECT_EQ(dialog.TargetAlbum, "A");
                                          EXPECT_EQ(dialog.windowTitle(), Str(StrAddPicturesTo) + QStringLiteral("A"));
                                          dialog.SelectedList->addItem(FromCatalogue(added));
                                          QTest::mouseClick(dialog.Create, Qt::LeftButton);
                                          EXPECT_FALSE(dialog.isVisible());
                                        }));
  EXPECT_TRUE(TakeMessages().isEmpty());
  EXPECT_EQ(AlbumPictures("A"), (std::vector<std::string>{m_A[0], m_A[1], added}));
  EXPECT_TRUE(AlbumPictures("B").empty());
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - A"));
  ASSERT_TRUE(WaitForFill(*m_Form));
  EXPECT_EQ(m_Form->ListView->Count(), 3);
  ASSERT_TRUE(WaitForLoaders());
}

// A picture the album no longer holds stays in the list, and the user is
// told which one.
TEST_F(ShownAlbumTest, DeletingAPictureTheAlbumNoLongerHoldsKeepsItsItemAndSaysSo)
{
  ShowAlbumA();
  Catalogue().SelectAlbum("A");
  ASSERT_TRUE(Catalogue().DeletePicture(m_A[0].c_str()));
  m_Form->ListView->SetCurrentRow(0);
  m_Form->DelPictureClick();
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].icon, QMessageBox::Question);
  EXPECT_EQ(shown[1].text, Str(StrCannotOpen) + FromCatalogue(m_A[0]));
  EXPECT_EQ(shown[1].title, Str(StrAppTitle));
  EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
  EXPECT_EQ(shown[1].buttons, QMessageBox::Ok);
  ASSERT_EQ(m_Form->ListView->Count(), 2);
  EXPECT_EQ(m_Form->ListView->Text(0), QStringLiteral("a0.png"));
  EXPECT_EQ(AlbumPictures("A"), std::vector<std::string>{m_A[1]});
}

}  // namespace PictureList_test
