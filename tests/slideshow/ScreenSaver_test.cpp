// The screen saver held off through a screen-saver service of our own on a
// bus of our own: the hold asked for once, given back with its cookie when
// the show ends, also when the cookie comes after the end or after the hold
// has gone; without the service, the X server's saver reset at each change.
#include "slideshow/ScreenSaver.h"

#include "common/wait_until.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace ScreenSaver_test {

using namespace std::chrono_literals;

// What a desktop's screen-saver service is asked.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
  std::vector<QString> Reasons;
  std::vector<uint> Released;
  uint Granted = 0;

public slots:
  uint Inhibit(const QString& application, const QString& reason)
  {
    Reasons.push_back(application + QLatin1Char('|') + reason);
    return ++Granted + 100;
  }
  void UnInhibit(uint cookie) { Released.push_back(cookie); }
};

namespace {

class ScreenSaverTest : public testing::Test {
protected:
  void SetUp() override
  {
    m_Daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(m_Daemon.waitForStarted(10000)) << "dbus-daemon (tools/deps.sh installs it)";
    ASSERT_TRUE(WaitUntil([&] { return m_Daemon.canReadLine(); }, 10s));
    m_Address = QString::fromLatin1(m_Daemon.readLine().trimmed());
    const QString tag = QString::number(++s_Buses);
    m_ServiceName = QStringLiteral("service") + tag;
    m_ClientName = QStringLiteral("client") + tag;
  }
  void TearDown() override
  {
    // Let go of the fake here, on its own thread, before its connection goes.
    QDBusConnection(m_ServiceName).unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(m_ServiceName);
    QDBusConnection::disconnectFromBus(m_ClientName);
    m_Daemon.kill();
    m_Daemon.waitForFinished(10000);
  }

  void OfferService()
  {
    QDBusConnection service = QDBusConnection::connectToBus(m_Address, m_ServiceName);
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(
      service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_Fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
  }
  QDBusConnection Client()
  {
    QDBusConnection client = QDBusConnection::connectToBus(m_Address, m_ClientName);
    EXPECT_TRUE(client.isConnected());
    return client;
  }

  FakeScreenSaver m_Fake;

private:
  static inline int s_Buses = 0;
  QProcess m_Daemon;
  QString m_Address;
  QString m_ServiceName;
  QString m_ClientName;
};

TEST_F(ScreenSaverTest, TheHoldIsAskedForOnceAndGivenBackWithItsCookie)
{
  OfferService();
  ScreenSaverHold hold(Client());
  hold.Hold(true);
  hold.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return hold.Cookie().has_value(); }, 10s));
  EXPECT_EQ(*hold.Cookie(), 101u);
  ASSERT_EQ(m_Fake.Reasons.size(), 1u);
  EXPECT_EQ(m_Fake.Reasons[0], QCoreApplication::applicationName() + QStringLiteral("|正在放映幻灯片"));
  EXPECT_FALSE(hold.WithoutService());
  hold.Poke();
  EXPECT_EQ(hold.Resets(), 0) << "the service holds it";

  hold.Hold(false);
  EXPECT_FALSE(hold.Cookie());
  ASSERT_TRUE(WaitUntil([&] { return m_Fake.Released.size() == 1; }, 10s));
  EXPECT_EQ(m_Fake.Released[0], 101u);

  // Paused and going on: a new hold, a new cookie.
  hold.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return hold.Cookie() == 102u; }, 10s));
}

// The show ends before the service answers, or the viewer goes: the cookie
// that comes later is given back at once.
TEST_F(ScreenSaverTest, ACookieThatComesLateIsGivenBack)
{
  OfferService();
  {
    ScreenSaverHold hold(Client());
    hold.Hold(true);
    hold.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return m_Fake.Released.size() == 1; }, 10s));
    EXPECT_EQ(m_Fake.Released[0], 101u);
    EXPECT_FALSE(hold.Cookie());
  }
  {
    auto hold = std::make_unique<ScreenSaverHold>(Client());
    hold->Hold(true);
    hold.reset();
    ASSERT_TRUE(WaitUntil([&] { return m_Fake.Released.size() == 2; }, 10s));
    EXPECT_EQ(m_Fake.Released[1], 102u);
  }
  {
    // Gone while holding: the destructor gives it back.
    auto hold = std::make_unique<ScreenSaverHold>(Client());
    hold->Hold(true);
    ASSERT_TRUE(WaitUntil([&] { return hold->Cookie().has_value(); }, 10s));
    hold.reset();
    ASSERT_TRUE(WaitUntil([&] { return m_Fake.Released.size() == 3; }, 10s));
    EXPECT_EQ(m_Fake.Released[2], 103u);
  }
}

// Nobody offers the service: each change of picture resets the X server's
// saver instead, only while held.
TEST_F(ScreenSaverTest, WithoutTheServiceEachChangeResetsTheXSaver)
{
  ScreenSaverHold hold(Client());
  hold.Poke();
  EXPECT_EQ(hold.Resets(), 0) << "not held";
  hold.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return hold.WithoutService(); }, 10s));
  hold.Poke();
  hold.Poke();
  EXPECT_EQ(hold.Resets(), 2);
  hold.Hold(false);
  hold.Poke();
  EXPECT_EQ(hold.Resets(), 2);

  ScreenSaverHold noBus(QDBusConnection(QStringLiteral("not connected")));
  EXPECT_TRUE(noBus.WithoutService());
  noBus.Hold(true);
  noBus.Poke();
  EXPECT_EQ(noBus.Resets(), 1);
}

}  // namespace

}  // namespace ScreenSaver_test

#include "ScreenSaver_test.moc"
