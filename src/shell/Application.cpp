#include "shell/Application.h"

#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QTranslator>

#include <exception>

QFont ProgramFont()
{
  QFont font;
  font.setFamilies(CjkFontFamilies());
  font.setPixelSize(12);
  return font;
}

namespace {

// Disabled menu items can still be highlighted, so that their hints reach
// the status line as those of the others do.
class ProgramStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override
  {
    if (hint == SH_Menu_AllowActiveAndDisabled)
      return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
  setStyle(new ProgramStyle);
  // The pictures sit in a static library; naming them here keeps the linker
  // from leaving them out.
  Q_INIT_RESOURCE(fotavo_pictures);
  setFont(ProgramFont());
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/fotavo-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/fotavo-32.png"), QSize(32, 32));
  setWindowIcon(icon);
  // Every word of the program is Chinese, so Qt's own (the buttons of the
  // message boxes, the file chooser, the edit boxes' menus) must be too,
  // whatever the user's locale. Without the translation Qt stays English.
  auto* qtTexts = new QTranslator(this);
  if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(qtTexts);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return false;
}
