#include "dialogs/About.h"

#include "dialogs/Placement.h"

#include <QDesktopServices>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

const QString TAboutDlg::ContactAddress = QStringLiteral("fotavo@example.org");

namespace {

// A sunken line along the top edge only, the rest of its box left empty.
class TopLine : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
  }
};

}  // namespace

TAboutDlg::TAboutDlg(QWidget* owner)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint)
{
  setWindowTitle(QStringLiteral("关于Fotavo"));
  setFixedSize(359, 241);
  // Where the box was laid out, not centred on its owner.
  move(216, 137);

  Image1 = PlacedLabel(this, "Image1", QString(), QRect(16, 24, 33, 33));
  QIcon emblem;
  emblem.addFile(QStringLiteral(":/icons/fotavo-16.png"), QSize(16, 16));
  emblem.addFile(QStringLiteral(":/icons/fotavo-32.png"), QSize(32, 32));
  Image1->setPixmap(emblem.pixmap(QSize(32, 32)));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  StaticText1 = PlacedLabel(this, "StaticText1", QStringLiteral("Fotavo Beta version 1.0"), QRect(72, 16, 184, 16));
  StaticText2 = PlacedLabel(this, "StaticText2", QStringLiteral("© Fotavo 开发组"), QRect(72, 32, 106, 16));

  SendMail = PlacedLabel(this, "SendMail", ContactAddress, QRect(40, 176, 138, 12));
  QPalette link = SendMail->palette();
  link.setColor(QPalette::WindowText, Qt::blue);
  SendMail->setPalette(link);
  QFont underlined = SendMail->font();
  underlined.setUnderline(true);
  SendMail->setFont(underlined);
  SendMail->setCursor(Qt::PointingHandCursor);
  // The place was made for a 12-pixel SimSun; a fallback face runs taller,
  // and the underline must not be cut off.
  SendMail->resize(SendMail->width(), std::max(SendMail->height(), SendMail->fontMetrics().height() + 1));
  SendMail->installEventFilter(this);

  Bevel1 = new TopLine(this);
  Bevel1->setGeometry(8, 200, 345, 10);

  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  btnClose->setGeometry(128, 208, 75, 25);
  btnClose->setDefault(true);
  btnClose->setFocus();
  setTabOrder(btnClose, StaticText1);
  setTabOrder(StaticText1, StaticText2);

  connect(btnClose, &QPushButton::clicked, this, &TAboutDlg::btnCloseClick);
}

bool TAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == SendMail && event->type() == QEvent::MouseButtonRelease) {
    SendMailClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutDlg::btnCloseClick()
{
  close();
}

void TAboutDlg::SendMailClick()
{
  close();
  // The desktop's mail handler gets the address as it always has, blank included.
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto: ") + ContactAddress, QUrl::TolerantMode));
}
