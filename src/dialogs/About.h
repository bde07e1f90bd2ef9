// The about box: the program's name, version and rights notice, and the
// makers' address as a mail link.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutDlg : public QDialog {
  Q_OBJECT
public:
  explicit TAboutDlg(QWidget* owner);

  // The address the mail link opens, without "mailto: ".
  static const QString ContactAddress;

  QLabel* Image1;
  QLabel* StaticText1;
  QLabel* StaticText2;
  QLabel* SendMail;
  QWidget* Bevel1;
  QPushButton* btnClose;

public slots:
  void btnCloseClick();
  void SendMailClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
