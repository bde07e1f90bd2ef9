// Keeps the desktop's screen saver and display sleep off while a slide
// show runs: through the freedesktop screen-saver service on the session
// bus (Inhibit, and UnInhibit with its cookie when the hold ends; the bus
// lets go of a dead program's holds itself). Where no such service answers,
// the X server's screen saver is reset at each change of picture instead.
//
// Nothing here waits for the bus: the calls go out and their replies come
// back through the event loop. A reply that comes after the hold has ended,
// or after the hold object has gone, is let go of at once.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <optional>

class ScreenSaverHold : public QObject {
  Q_OBJECT
public:
  // On the session bus, reached at the first hold: a viewer paged by hand
  // never touches it. Without a session bus's address or socket no bus is
  // started for it.
  explicit ScreenSaverHold(QObject* parent = nullptr);
  // On that bus; tests hand one of their own.
  explicit ScreenSaverHold(const QDBusConnection& bus, QObject* parent = nullptr);
  // Lets go of a hold still kept.
  ~ScreenSaverHold() override;

  void Hold(bool held);
  bool Held() const { return m_Held; }
  // A change of picture: while held without the service, the X server's
  // screen saver starts counting again.
  void Poke();

  // The service's cookie for the hold it keeps; none before its reply or
  // without a service.
  std::optional<std::uint32_t> Cookie() const { return m_Cookie; }
  // No service answered: Poke resets the X server's saver.
  bool WithoutService() const { return m_WithoutService; }
  // Resets of the X server's saver made (for tests).
  int Resets() const { return m_Resets; }

signals:
  // The service's reply has come.
  void Answered();

private:
  void Inhibit();
  void Answer(std::optional<std::uint32_t> cookie);

  QDBusConnection m_Bus;
  bool m_SessionBus = false;  // m_Bus is still to be reached
  bool m_Held = false;
  bool m_Asking = false;
  bool m_WithoutService = false;
  std::optional<std::uint32_t> m_Cookie;
  int m_Resets = 0;
};

// Lets the service go of the hold with that cookie.
void ReleaseScreenSaver(QDBusConnection bus, std::uint32_t cookie);
