#include "shell/CommandLine.h"

#include "dialogs/addpicdlg.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/Texts.h"
#include "slideshow/ShowPic.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

const QString ProgramName = QStringLiteral("fotavo");

}  // namespace

QStringList ProgramArguments(int argc, char** argv)
{
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QFile::decodeName(argv[i]);
  return arguments;
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Fotavo 相册：管理相册，浏览图片，以幻灯片形式播放。\n"
                                                  "不带参数时打开相册；给出图片或文件夹时，全屏逐张显示这些图片"
                                                  "（文件夹按名称显示其中的图片），不打开任何相册。\n"
                                                  "全屏时：空格、方向键翻页，Esc 退出。"));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助并退出。"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("显示版本号并退出。"));
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("图片"), QStringLiteral("要全屏显示的图片文件或文件夹。"),
                               QStringLiteral("[图片或文件夹...]"));

  CommandLine line;
  if (!parser.parse(arguments)) {
    line.action = CommandLine::Action::Fail;
    // Qt's own error texts are English; the only one an option without a
    // value can raise is an unknown option.
    const QStringList unknown = parser.unknownOptionNames();
    for (const QString& name : unknown)
      line.err += Str(StrUnknownOption).arg(name) + QLatin1Char('\n');
    if (unknown.isEmpty())
      line.err = parser.errorText() + QLatin1Char('\n');
    line.err += QStringLiteral("用 fotavo --help 查看用法。\n");
    line.exitCode = 2;
    return line;
  }
  if (parser.isSet(help)) {
    line.action = CommandLine::Action::Print;
    // Qt's own headings are English without an application object, which
    // --help is read before, and its usage line names the program's file:
    // the text says the same with an application object or without.
    QStringList lines = parser.helpText().split(QLatin1Char('\n'));
    lines[0] = QStringLiteral("用法：") + ProgramName + QStringLiteral(" [选项] [图片或文件夹...]");
    for (QString& text : lines) {
      if (text == QLatin1String("Options:"))
        text = QStringLiteral("选项：");
      else if (text == QLatin1String("Arguments:"))
        text = QStringLiteral("参数：");
    }
    line.out = lines.join(QLatin1Char('\n'));
    return line;
  }
  if (parser.isSet(version)) {
    line.action = CommandLine::Action::Print;
    line.out = ProgramName + QLatin1Char(' ') + QStringLiteral(FOTAVO_VERSION) + QLatin1Char('\n');
    return line;
  }
  const QStringList given = parser.positionalArguments();
  if (given.isEmpty())
    return line;

  const QStringList patterns = TAddPictureDlg::FileMask.split(QLatin1Char(';'));
  for (const QString& path : given) {
    const QFileInfo info(path);
    if (info.isDir()) {
      // A folder's pictures as the add-pictures dialog lists them.
      for (const QString& picture : TAddPictureDlg::PicturesOf({info.absoluteFilePath()}))
        line.pictures.push_back(ToCatalogue(picture));
    } else if (info.exists()) {
      // A file given by name is shown whatever its name says: the decoders
      // know a picture by its content.
      line.pictures.push_back(ToCatalogue(info.absoluteFilePath()));
    } else {
      line.err += QStringLiteral("找不到文件：") + path + QLatin1Char('\n');
    }
  }
  if (line.pictures.empty()) {
    line.action = CommandLine::Action::Fail;
    line.err += QStringLiteral("没有可以显示的图片。\n");
    line.exitCode = 1;
    return line;
  }
  line.action = CommandLine::Action::ShowPictures;
  return line;
}

void ShowPictures(const std::vector<std::string>& pictures)
{
  // The user's settings as the main window would load them, without
  // storing defaults: showing pictures changes nothing of the user's.
  int delay = 3;
  int mode = int(PictureDisplayMode::FitVisible);
  StoredSlideShow stored;
  TRegistry registry;
  if (registry.OpenKey(QStringLiteral("SOFTWARE\\Fotavo"), false)) {
    // A value that is not a number leaves its default: the pictures matter
    // more here than a damaged setting, which the main window reports.
    const auto read = [&](const QString& name, int& setting) {
      try {
        if (registry.ValueExists(name))
          setting = registry.ReadInteger(name);
      } catch (const std::exception&) {
      }
    };
    read(QStringLiteral("AutoPlayDelayTime"), delay);
    read(QStringLiteral("ShowPictureType"), mode);
    for (const StoredSlideShowName& value : StoredSlideShowNames)
      read(QLatin1String(value.name), stored.*value.value);
  }
  TFullScr viewer(pictures, 0, false, delay, mode, Sound(stored), nullptr);
  viewer.exec();
}
