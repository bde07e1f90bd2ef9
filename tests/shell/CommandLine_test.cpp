// The command line: no argument opens the albums; pictures and folders are
// shown full screen in the order given, without the catalogue. (The program
// run as a process of its own: program_test.cpp.)
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "platform/Texts.h"
#include "shell/CommandLine.h"
#include "slideshow/ShowPic.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <string>
#include <vector>

namespace CommandLine_test {

class CommandLineTest : public ShellTest {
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
  QString Picture(const QString& relative, QSize size = {30, 20})
  {
    const QString file = Path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    EXPECT_TRUE(image.save(file, "PNG")) << file.toStdString();
    return file;
  }
  QString m_Cwd;
};

TEST_F(CommandLineTest, ParsesPicturesFoldersAndOptions)
{
  Picture(QStringLiteral("a.png"));
  Picture(QStringLiteral("b.png"));
  Picture(QStringLiteral("dir/c.png"));
  Picture(QStringLiteral("dir/B.png"));
  Picture(QStringLiteral("dir/sub/d.png"));
  QFile notes(Path(QStringLiteral("dir/notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  // Relative names are the current folder's.
  QDir::setCurrent(m_Dir.path());
  using A = CommandLine::Action;
  const struct {
    QStringList arguments;
    A action;
    QStringList pictures;  // relative to the test's folder
    const char* out;       // a piece of what is printed
    const char* err;
    int exitCode;
  } cases[] = {
    {{}, A::OpenAlbums, {}, "", "", 0},
    {{"b.png", "a.png"}, A::ShowPictures, {"b.png", "a.png"}, "", "", 0},
    {{Path("a.png"), "b.png", "a.png"}, A::ShowPictures, {"a.png", "b.png", "a.png"}, "", "", 0},
    {{"dir"}, A::ShowPictures, {"dir/B.png", "dir/c.png"}, "", "", 0},
    {{"a.png", "dir/"}, A::ShowPictures, {"a.png", "dir/B.png", "dir/c.png"}, "", "", 0},
    {{"missing.png", "a.png"}, A::ShowPictures, {"a.png"}, "", "missing.png", 0},
    {{"missing.png"}, A::Fail, {}, "", "missing.png", 1},
    {{"dir/sub/..//sub/../sub"}, A::ShowPictures, {"dir/sub/d.png"}, "", "", 0},
    {{"--version"}, A::Print, {}, "fotavo " FOTAVO_VERSION "\n", "", 0},
    {{"-v"}, A::Print, {}, "fotavo " FOTAVO_VERSION "\n", "", 0},
    {{"--help"}, A::Print, {}, "--version", "", 0},
    {{"a.png", "--help"}, A::Print, {}, "用法：fotavo [选项]", "", 0},
    {{"--frobnicate"}, A::Fail, {}, "", "未知选项“frobnicate”。", 2},
    {{"--bogus", "a.png", "-q"}, A::Fail, {}, "", "未知选项“bogus”。\n未知选项“q”。\n用 fotavo --help", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("fotavo")} + c.arguments);
    EXPECT_EQ(line.action, c.action);
    std::vector<std::string> expected;
    for (const QString& relative : c.pictures)
      expected.push_back(ToCatalogue(QDir::cleanPath(Path(relative))));
    EXPECT_EQ(line.pictures, expected);
    if (*c.out)
      EXPECT_TRUE(line.out.contains(QString::fromUtf8(c.out))) << line.out.toStdString();
    else
      EXPECT_TRUE(line.out.isEmpty()) << line.out.toStdString();
    if (*c.err)
      EXPECT_TRUE(line.err.contains(QString::fromUtf8(c.err))) << line.err.toStdString();
    else
      EXPECT_TRUE(line.err.isEmpty()) << line.err.toStdString();
    EXPECT_EQ(line.exitCode, c.exitCode);
  }
}

// The program itself, started with no display and no platform chosen, as
// from a terminal on a machine without a desktop: it prints and ends.
// The viewer shows the pictures in the order given and Esc ends it; the
// catalogue is neither opened nor made, nor the settings written.
TEST_F(CommandLineTest, ShowPicturesViewsInOrderWithoutTheCatalogue)
{
  Picture(QStringLiteral("one.png"), {40, 30});
  Picture(QStringLiteral("two.png"), {50, 30});
  QDir::setCurrent(m_Dir.path());
  const CommandLine line =
    ParseCommandLine({QStringLiteral("fotavo"), QStringLiteral("two.png"), QStringLiteral("one.png")});
  ASSERT_EQ(line.action, CommandLine::Action::ShowPictures);
  std::vector<int> shown;
  bool closed = false;
  ASSERT_TRUE(WhenShown<TFullScr>([&] { ShowPictures(line.pictures); },
                                  [&](TFullScr& viewer) {
                                    shown.push_back(viewer.CurrentIndex);
                                    QTest::keyClick(&viewer, Qt::Key_Right);
                                    shown.push_back(viewer.CurrentIndex);
                                    QTest::keyClick(&viewer, Qt::Key_Escape);
                                    closed = !viewer.isVisible();
                                  }));
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("album.db"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("album.lock"))));
  EXPECT_FALSE(QFile::exists(StoreFile()));
}

// The user's paging and details choices hold for pictures shown from the
// command line too, read from the store and never written.
TEST_F(CommandLineTest, ShowPicturesPagesAsTheUserChose)
{
  Picture(QStringLiteral("one.png"), {40, 30});
  Picture(QStringLiteral("two.png"), {50, 30});
  QDir::setCurrent(m_Dir.path());
  for (const bool transitions : {true, false}) {
    SCOPED_TRACE(transitions ? "with transitions" : "without");
    Store("PagingTransitions", transitions ? 1 : 0);
    Store("SlideShowDetails", 1);
    bool transitionRan = false;
    QString details;
    ASSERT_TRUE(WhenShown<TFullScr>(
      [&] {
        ShowPictures({"one.png", "two.png"});
      },
      [&](TFullScr& viewer) {
        QTest::keyClick(&viewer, Qt::Key_Right);
        transitionRan = viewer.Transitions().TransitionRunning();
        details = viewer.DetailsText();
        QTest::keyClick(&viewer, Qt::Key_Escape);
      }));
    EXPECT_EQ(transitionRan, transitions);
    EXPECT_TRUE(details.startsWith(QStringLiteral("two.png"))) << details.toStdString();
    EXPECT_EQ(Stored("PagingTransitions").toInt(), transitions ? 1 : 0);
  }
}

}  // namespace CommandLine_test
