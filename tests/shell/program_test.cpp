// The program itself, run as a process of its own: --help and --version
// print, and a picture that is not there is told, all with no display at
// all. Kept out of the programs whose tests start threads: after Qt has
// started a child, ThreadSanitizer reports races under held locks.
#include "ShellTest.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace program_test {

class ProgramTest : public ShellTest {};

TEST_F(ProgramTest, PrintsWithoutADisplay)
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  const struct {
    QStringList arguments;
    const char* out;
    const char* err;
    int exitCode;
  } cases[] = {
    {{"--version"}, "fotavo " FOTAVO_VERSION "\n", "", 0},
    {{"--help"}, "--version", "", 0},
    {{Path("missing.png")}, "", "missing.png", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FOTAVO_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    if (*c.out)
      EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
    else
      EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    if (*c.err)
      EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
    else
      EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  }
}

}  // namespace program_test
