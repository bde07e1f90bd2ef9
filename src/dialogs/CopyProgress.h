// The window that shows a copy into an album's folder going on, modal over
// the dialog that started it. Cancel, Esc or closing it rejects it; the
// dialog that shows it decides what that stops.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TCopyProgress : public QDialog {
  Q_OBJECT
public:
  TCopyProgress(QWidget* owner, int total);

  // done pictures of the total are copied; next is the name of the one in
  // hand (none after the last).
  void Advance(int done, const QString& next);

  QLabel* Count;
  QLabel* FileName;
  QProgressBar* Bar;
  QPushButton* BtnCancel;

private:
  int m_Total;
};
