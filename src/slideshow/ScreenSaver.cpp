#include "slideshow/ScreenSaver.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <qguiapplication_platform.h>

// Last: Xlib's macros would rename Qt's names.
#include <X11/Xlib.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Interface = QStringLiteral("org.freedesktop.ScreenSaver");

void ResetXScreenSaver()
{
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->display()) {
    XResetScreenSaver(x11->display());
    XFlush(x11->display());
  }
}

}  // namespace

void ReleaseScreenSaver(QDBusConnection bus, std::uint32_t cookie)
{
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("UnInhibit"));
  call << cookie;
  bus.send(call);
}

ScreenSaverHold::ScreenSaverHold(QObject* parent) : ScreenSaverHold(QDBusConnection::sessionBus(), parent) {}

ScreenSaverHold::ScreenSaverHold(const QDBusConnection& bus, QObject* parent)
  : QObject(parent), m_Bus(bus), m_WithoutService(!bus.isConnected())
{
}

ScreenSaverHold::~ScreenSaverHold()
{
  Hold(false);
}

void ScreenSaverHold::Hold(bool held)
{
  if (held == m_Held)
    return;
  m_Held = held;
  if (m_Held) {
    if (!m_Asking && !m_Cookie && !m_WithoutService)
      Inhibit();
  } else if (m_Cookie) {
    ReleaseScreenSaver(m_Bus, *m_Cookie);
    m_Cookie.reset();
  }
}

void ScreenSaverHold::Inhibit()
{
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Inhibit"));
  call << QCoreApplication::applicationName() << QStringLiteral("正在放映幻灯片");
  m_Asking = true;
  // The watcher outlives the hold if need be, so that a late cookie is
  // still given back.
  auto* watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call), QCoreApplication::instance());
  QPointer<ScreenSaverHold> self(this);
  QDBusConnection bus = m_Bus;
  connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(),
          [watcher, self, bus](QDBusPendingCallWatcher*) {
            watcher->deleteLater();
            const QDBusPendingReply<std::uint32_t> reply = *watcher;
            std::optional<std::uint32_t> cookie;
            if (!reply.isError())
              cookie = reply.value();
            if (self)
              self->Answer(cookie);
            else if (cookie)
              ReleaseScreenSaver(bus, *cookie);
          });
}

void ScreenSaverHold::Answer(std::optional<std::uint32_t> cookie)
{
  m_Asking = false;
  if (!cookie)
    m_WithoutService = true;
  else if (m_Held)
    m_Cookie = cookie;
  else
    ReleaseScreenSaver(m_Bus, *cookie);
  emit Answered();
}

void ScreenSaverHold::Poke()
{
  if (!m_Held || m_Cookie)
    return;
  ++m_Resets;
  ResetXScreenSaver();
}
