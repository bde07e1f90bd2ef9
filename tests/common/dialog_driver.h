// Drives a modal dialog from inside the call that shows it: `open` runs the
// command, and `act` gets the dialog once it shows. What `act` leaves open is
// rejected, so that the command always returns.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <functional>

template <typename Dialog>
bool WhenShown(const std::function<void()>& open, const std::function<void(Dialog&)>& act)
{
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<Dialog*>(window);
      if (!dialog || !dialog->isVisible() || !dialog->isModal())
        continue;
      poll.stop();
      seen = true;
      act(*dialog);
      if (dialog->isVisible())
        dialog->reject();
      return;
    }
  });
  poll.start();
  open();
  return seen;
}

// Types the text into the widget key by key; QTest::keyClicks knows only
// the keys of ASCII, so other characters come as the text of a key event,
// as an input method delivers them.
inline void TypeText(QWidget* widget, const QString& text)
{
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Points the home folder ($HOME, which QDir::homePath reads on each call)
// and the current folder elsewhere while it lives.
class HomeAndCurrentFolder {
public:
  HomeAndCurrentFolder(const QString& home, const QString& current)
    : m_Home(qgetenv("HOME")), m_Current(QDir::currentPath())
  {
    qputenv("HOME", QFile::encodeName(home));
    QDir::setCurrent(current);
  }
  ~HomeAndCurrentFolder()
  {
    QDir::setCurrent(m_Current);
    qputenv("HOME", m_Home);
  }
  HomeAndCurrentFolder(const HomeAndCurrentFolder&) = delete;
  HomeAndCurrentFolder& operator=(const HomeAndCurrentFolder&) = delete;

private:
  QByteArray m_Home;
  QString m_Current;
};
