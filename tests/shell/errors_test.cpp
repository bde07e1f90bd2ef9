// Failures reach the user through the application's exception display and
// leave the window usable: settings that cannot be read or written, and any
// exception that leaves an event handler.
#include "ShellTest.h"

#include "catalogue/Catalogue.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBoxes.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace errors_test {

class SettingsFailureTest : public ShellTest {};

TEST_F(SettingsFailureTest, UnwritableStoreAtFirstStartIsShownAndStartUpGoesOn)
{
  BlockStore();
  TMainForm form(*m_Catalogue);
  form.show();
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, QStringLiteral("Failed to set data for 'AutoPlayDelayTime'"));
  EXPECT_EQ(shown[0].title, QString::fromStdString(LoadStr(StrAppTitle)));
  EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
  // The rest of start-up still ran.
  EXPECT_EQ(AutoPlayDelayTime, 3);
  EXPECT_EQ(QFile(Path("album.db")).size(), 2104);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo"));
  EXPECT_FALSE(form.SlideShow->isEnabled());
  EXPECT_TRUE(form.isVisible());
}

TEST_F(SettingsFailureTest, FailedSaveIsShownAndTheCloseDoesNotComplete)
{
  TMainForm form(*m_Catalogue);
  form.show();
  form.Second5->trigger();
  BlockStore();
  EXPECT_FALSE(form.close());
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, QStringLiteral("Failed to set data for 'AutoPlayDelayTime'"));
  EXPECT_TRUE(form.isVisible());

  // Once the store can be written again, the next close saves and ends.
  UnblockStore();
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 5);
  EXPECT_EQ(Stored("ShowPictureType").toInt(), 2);
}

TEST_F(SettingsFailureTest, ValueOfAnotherTypeIsRefusedByName)
{
  const struct {
    const char* name;
    QVariant value;
  } cases[] = {
    {"AutoPlayDelayTime", QStringLiteral("abc")},
    {"AutoPlayDelayTime", QStringLiteral("3.5")},
    {"AutoPlayDelayTime", QStringLiteral("4294967296")},
    {"ShowPictureType", QStringList{QStringLiteral("1"), QStringLiteral("2")}},
    {"ShowPictureType", QByteArray("\x01\x02", 2)},
    {"ShowPictureType", QStringLiteral("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " = " << c.value.toString().toStdString());
    FreshCatalogue();
    QFile::remove(StoreFile());
    Store("AutoPlayDelayTime", 5);
    Store(c.name, c.value);
    TMainForm form(*m_Catalogue);
    form.show();
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Invalid data type for '%1'").arg(c.name));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo"));
  }
}

TEST_F(SettingsFailureTest, IntegersReadBackAsWritten)
{
  const int values[] = {0, 3, 10, -1, 2147483647, -2147483647 - 1};
  for (int value : values) {
    SCOPED_TRACE(value);
    {
      TRegistry registry;
      ASSERT_TRUE(registry.OpenKey(QStringLiteral("SOFTWARE\\Fotavo"), true));
      registry.WriteInteger(QStringLiteral("AutoPlayDelayTime"), value);
    }
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("SOFTWARE\\Fotavo"), false));
    ASSERT_TRUE(registry.ValueExists(QStringLiteral("AutoPlayDelayTime")));
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("AutoPlayDelayTime")), value);
    EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), value);
  }
}

TEST_F(SettingsFailureTest, AbsentKeyOpensOnlyWhenItMayBeMade)
{
  TRegistry registry;
  EXPECT_FALSE(registry.OpenKey(QStringLiteral("SOFTWARE\\Fotavo"), false));
  EXPECT_FALSE(registry.ValueExists(QStringLiteral("AutoPlayDelayTime")));
  EXPECT_TRUE(registry.OpenKey(QStringLiteral("SOFTWARE\\Fotavo"), true));
  EXPECT_FALSE(registry.ValueExists(QStringLiteral("AutoPlayDelayTime")));
}

class ExceptionDisplayTest : public ShellTest {};

// A widget whose own event handler fails, unguarded, on the event it is sent.
class FailingWidget : public QWidget {
public:
  static constexpr QEvent::Type Fail = QEvent::Type(QEvent::User + 1);
  using QWidget::QWidget;
  int failures = 0;

protected:
  bool event(QEvent* event) override
  {
    if (event->type() != Fail)
      return QWidget::event(event);
    ++failures;
    throw Exception("写数据库文件失败：No space left on device");
  }
};

// The last resort, for a handler that forgot Guarded. The failure comes from
// a posted event, whose dispatch holds nothing of Qt's between the handler
// and notify; through a mouse event Qt would skip the event's destructor
// and lose its points.
TEST_F(ExceptionDisplayTest, ExceptionFromAnEventHandlerIsShownAndTheWindowGoesOn)
{
  TMainForm form(*m_Catalogue);
  form.show();
  auto* failing = new FailingWidget(&form);
  QCoreApplication::postEvent(failing, new QEvent(FailingWidget::Fail));
  QCoreApplication::postEvent(failing, new QEvent(FailingWidget::Fail));
  ASSERT_TRUE(QTest::qWaitFor([&] { return failing->failures == 2 && m_Boxes->Messages.size() == 2; }, 30000));
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  for (const ShownMessage& message : shown) {
    EXPECT_EQ(message.text, QStringLiteral("写数据库文件失败：No space left on device"));
    EXPECT_EQ(message.title, QString::fromStdString(LoadStr(StrAppTitle)));
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    EXPECT_EQ(message.buttons, QMessageBox::Ok);
  }
  EXPECT_EQ(failing->failures, 2);
  // The window still answers its commands.
  form.Second5->trigger();
  EXPECT_EQ(AutoPlayDelayTime, 5);
  EXPECT_TRUE(form.close());
}

TEST_F(SettingsFailureTest, OnlyTheProgramsOwnStoreIsRead)
{
  // A store shared by every program of the organisation is not the program's key.
  QSettings shared(Path("config/Fotavo.conf"), QSettings::IniFormat);
  shared.setValue(QStringLiteral("SOFTWARE/Fotavo/AutoPlayDelayTime"), 9);
  shared.sync();
  ASSERT_EQ(shared.status(), QSettings::NoError);
  TMainForm form(*m_Catalogue);
  EXPECT_EQ(AutoPlayDelayTime, 3);
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 3);
}

// What every handler does: the error is shown where it was raised, and the
// handler's caller, Qt's event dispatch, never sees it.
TEST_F(ExceptionDisplayTest, AGuardedHandlerShowsItsErrorWhereItWasRaised)
{
  TMainForm form(*m_Catalogue);
  form.show();
  auto* button = new QPushButton(QStringLiteral("fail"), &form);
  std::vector<bool> ranToTheEnd;
  QObject::connect(button, &QPushButton::clicked, [&] {
    ranToTheEnd.push_back(Guarded([] { throw Exception("不能打开 /nowhere.png"); }));
    // The handler goes on after the box; nothing escapes it.
    ranToTheEnd.push_back(Guarded([] {}));
  });
  button->show();
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(ranToTheEnd, (std::vector<bool>{false, true, false, true}));
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  for (const ShownMessage& message : shown) {
    EXPECT_EQ(message.text, QStringLiteral("不能打开 /nowhere.png"));
    EXPECT_EQ(message.title, Str(StrAppTitle));
    EXPECT_EQ(message.icon, QMessageBox::Critical);
  }
}

// A real command failing under the mouse: Delete picture on a catalogue
// that cannot be written. The error is shown once, the picture stays, and
// the command works once the disk does.
TEST_F(ExceptionDisplayTest, DeletePictureThatCannotBeWrittenIsShownAndThePictureStays)
{
  TMainForm form(*m_Catalogue);
  form.show();
  const QString picture = Path(QStringLiteral("p.png"));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture, "PNG"));
  Catalogue().AddAlbum("one");
  Catalogue().AppendPicture(ToCatalogue(picture).c_str());
  Catalogue().SelectAlbum("one");
  form.FillPictureList();
  ASSERT_TRUE(WaitForFill(form));
  form.ListView->SetCurrentRow(0);
  form.tbDelPicture->setEnabled(true);

  files::Faults().writesBeforeFailure = 0;
  QTest::mouseClick(form.tbDelPicture, Qt::LeftButton);
  files::Faults() = {};
  QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].icon, QMessageBox::Question);
  EXPECT_TRUE(shown[1].text.startsWith(Str(StrWriteFailed)) || shown[1].text.startsWith(Str(StrModifyFailed)))
    << shown[1].text.toStdString();
  EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
  ASSERT_EQ(form.ListView->Count(), 1);
  Catalogue().SelectAlbum("one");
  EXPECT_EQ(Catalogue().PictureCount(), 1);

  form.ListView->SetCurrentRow(0);
  QTest::mouseClick(form.tbDelPicture, Qt::LeftButton);
  EXPECT_EQ(TakeMessages().size(), 1) << "only the question";
  EXPECT_EQ(form.ListView->Count(), 0);
  Catalogue().SelectAlbum("one");
  EXPECT_EQ(Catalogue().PictureCount(), 0);
  EXPECT_TRUE(form.close());
}

}  // namespace errors_test
