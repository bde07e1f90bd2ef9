#include "shell/Application.h"

#include "platform/MessageBoxes.h"

#include <QFont>
#include <QIcon>

#include <exception>

QFont ProgramFont()
{
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(12);
  return font;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
  // The pictures sit in a static library; naming them here keeps the linker
  // from leaving them out.
  Q_INIT_RESOURCE(fotavo_pictures);
  setFont(ProgramFont());
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/fotavo-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/fotavo-32.png"), QSize(32, 32));
  setWindowIcon(icon);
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
