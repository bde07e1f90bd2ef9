// Failures reach the user through the application's exception display and
// leave the window usable: settings that cannot be read or written, and any
// exception that leaves an event handler.
#include "ShellTest.h"

#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/StringTable.h"
#include "shell/Main.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>

class SettingsFailureTest : public ShellTest {};

TEST_F(SettingsFailureTest, UnwritableStoreAtFirstStartIsShownAndStartUpGoesOn)
{
  BlockStore();
  TMainForm form;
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
  TMainForm form;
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
    TMainForm form;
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

TEST_F(ExceptionDisplayTest, ExceptionFromAnEventHandlerIsShownAndTheWindowGoesOn)
{
  TMainForm form;
  form.show();
  auto* button = new QPushButton(QStringLiteral("fail"), &form);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] {
    ++clicks;
    throw Exception("写数据库文件失败：No space left on device");
  });
  button->show();
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(button, Qt::LeftButton);
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  for (const ShownMessage& message : shown) {
    EXPECT_EQ(message.text, QStringLiteral("写数据库文件失败：No space left on device"));
    EXPECT_EQ(message.title, QString::fromStdString(LoadStr(StrAppTitle)));
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    EXPECT_EQ(message.buttons, QMessageBox::Ok);
  }
  EXPECT_EQ(clicks, 2);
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
  TMainForm form;
  EXPECT_EQ(AutoPlayDelayTime, 3);
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 3);
}
