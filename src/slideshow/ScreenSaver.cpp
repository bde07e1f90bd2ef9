/*
 * Keeps at most one inhibition with the desktop's service and turns to the X server when there is
 * none. Hold sends the request through Inhibit, and the reply reaches Answer later from the event
 * loop, which keeps the cookie or gives it back depending on whether the hold still stands by
 * then. Once a request has failed or no bus was reached, the object stops asking, and Poke does
 * the work.
 */
#include "slideshow/ScreenSaver.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <qguiapplication_platform.h>

// Last: Xlib's macros would rename Qt's names.
#include <X11/Xlib.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Interface = QStringLiteral("org.freedesktop.ScreenSaver");

// The session bus where the desktop has one; asking for it without one
// would have the bus library start a bus of its own.
QDBusConnection SessionBusIfAny()
{
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // An unregistered connection name gives a disconnected object, so the caller's isConnected check
  // is enough to detect this case.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
      (runtime.isEmpty() || !QFileInfo(runtime + QStringLiteral("/bus")).exists()))
    return QDBusConnection(QStringLiteral("no session bus"));
  return QDBusConnection::sessionBus();
}

void ResetXScreenSaver()
{
  // Null when Qt runs on a platform other than X11: the reset is then skipped.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->display()) {
    XResetScreenSaver(x11->display());
    // Xlib buffers requests; without the flush the reset could sit there unsent.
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

ScreenSaverHold::ScreenSaverHold(QObject* parent)
  : QObject(parent), m_Bus(QStringLiteral("no session bus")), m_SessionBus(true)
{
}

ScreenSaverHold::ScreenSaverHold(const QDBusConnection& bus, QObject* parent)
  : QObject(parent), m_Bus(bus), m_WithoutService(!bus.isConnected())
{
}

ScreenSaverHold::~ScreenSaverHold()
{
  // Only a cookie in hand is released here; a request still unanswered is settled by Inhibit's
  // callback.
  Hold(false);
}

void ScreenSaverHold::Hold(bool held)
{
  if (held == m_Held)
    return;
  m_Held = held;
  if (m_Held && m_SessionBus) {
    m_SessionBus = false;
    m_Bus = SessionBusIfAny();
    m_WithoutService = !m_Bus.isConnected();
  }
  if (m_Held) {
    // Held, let go and held again before the reply: the first request is still out, so no second
    // is sent and its cookie will serve.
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
  // A copy, since the callback may need the bus after the hold and its m_Bus are gone.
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
  // An error counts even if the hold has ended: later holds then skip the request.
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
  // Until the cookie arrives the X server is reset too, so the wait for the reply is covered.
  if (!m_Held || m_Cookie)
    return;
  ++m_Resets;
  ResetXScreenSaver();
}
