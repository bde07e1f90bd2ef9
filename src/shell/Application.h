// The application object: the program's font and icon, and the exception
// display at the edge of the event loop, which Qt does not carry exceptions
// through.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);

  // The last resort: handlers show their own errors (Guarded), and an
  // exception that still leaves one is shown here, in the error box, and the
  // event loop, and the window, go on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// The font of every window: "宋体" at 12 pixels, with CJK faces to fall back
// on where SimSun is not installed.
QFont ProgramFont();
