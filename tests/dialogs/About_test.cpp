// The about box: its layout, its close button and its mail link.
#include "common/window_test.h"

#include "dialogs/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

// The box shows the program's icon, a resource that the program registers
// when it starts (outside any namespace, as Qt's macro must be).
static void RegisterProgramResources()
{
  Q_INIT_RESOURCE(fotavo_pictures);
}

namespace About_test {

namespace {

// Receives what the desktop would be asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
  QList<QUrl> Urls;

public slots:
  void Open(const QUrl& url) { Urls.push_back(url); }
};

// Runs `check` on the about box once it shows, modal over owner as the
// Help menu shows it.
void WithAboutBox(QWidget& owner, const std::function<void(TAboutDlg&)>& check)
{
  bool seen = false;
  TAboutDlg box(&owner);
  QTimer::singleShot(0, [&] {
    seen = box.isVisible();
    check(box);
    if (box.isVisible())
      box.reject();
  });
  box.exec();
  EXPECT_TRUE(seen) << "the about box did not open";
}

}  // namespace

class AboutTest : public WindowTest {
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    RegisterProgramResources();
    m_Owner.resize(640, 480);
    m_Owner.show();
  }
  QWidget m_Owner;
};

TEST_F(AboutTest, ShowsNameVersionAndNoticeWhereTheyBelong)
{
  WithAboutBox(m_Owner, [&](TAboutDlg& about) {
    EXPECT_TRUE(about.isModal());
    EXPECT_EQ(about.parentWidget(), &m_Owner);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于Fotavo"));
    EXPECT_EQ(about.size(), QSize(359, 241));
    EXPECT_EQ(about.pos(), QPoint(216, 137));
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(about.StaticText1->text(), QStringLiteral("Fotavo Beta version 1.0"));
    EXPECT_FALSE(about.StaticText2->text().isEmpty());
    EXPECT_EQ(about.SendMail->text(), TAboutDlg::ContactAddress);
    EXPECT_EQ(about.btnClose->text(), QStringLiteral("关闭"));
    EXPECT_FALSE(about.Image1->pixmap().isNull());
    const struct {
      QWidget* control;
      QRect place;
    } places[] = {
      {about.Image1, {16, 24, 33, 33}},  {about.StaticText1, {72, 16, 184, 16}}, {about.StaticText2, {72, 32, 106, 16}},
      {about.Bevel1, {8, 200, 345, 10}}, {about.btnClose, {128, 208, 75, 25}},
    };
    for (const auto& p : places)
      EXPECT_EQ(p.control->geometry(), p.place);
    // The link keeps its place and grows only as tall as its font needs.
    EXPECT_EQ(about.SendMail->geometry().topLeft(), QPoint(40, 176));
    EXPECT_EQ(about.SendMail->width(), 138);
    EXPECT_GE(about.SendMail->height(), 12);
    EXPECT_LE(about.SendMail->geometry().bottom(), about.Bevel1->y());
    // Every text fits its place, underline and descenders included.
    for (QLabel* label : {about.StaticText1, about.StaticText2, about.SendMail}) {
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
      EXPECT_LE(label->fontMetrics().height(), label->height());
    }
    EXPECT_TRUE(about.SendMail->font().underline());
    EXPECT_EQ(about.SendMail->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about.SendMail->palette().color(QPalette::WindowText), QColor(Qt::blue));
  });
}

TEST_F(AboutTest, CloseButtonClosesTheBox)
{
  WithAboutBox(m_Owner, [](TAboutDlg& about) {
    QTest::mouseClick(about.btnClose, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
  });
}

TEST_F(AboutTest, MailLinkClosesTheBoxAndOpensTheAddress)
{
  UrlCatcher desktop;
  WithAboutBox(m_Owner, [](TAboutDlg& about) {
    QTest::mouseClick(about.SendMail, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
  });
  ASSERT_EQ(desktop.Urls.size(), 1);
  EXPECT_EQ(desktop.Urls[0].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(desktop.Urls[0].path(), QStringLiteral(" ") + TAboutDlg::ContactAddress);
}

}  // namespace About_test

#include "About_test.moc"
