// What the viewer draws on, without a window: two images, the back image,
// where the picture to be shown is drawn, and the surface, what the window
// shows. The transition engine copies from the first to the second on its
// timer thread; the window's paint only copies the surface to the screen
// and lays the overlays (the pause, the details line) over it, so that a
// change never wipes them.
//
// Threads: everything here runs on the UI thread except NoteChanged, which
// a tick calls. Both images are drawn and read under Lock(), and nothing
// here holds it while a transition starts or stops.
#pragma once

#include "display/winbmpex.h"
#include "slideshow/ViewerGeometry.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

class QPainter;

class ViewerSurface {
public:
  QImage& Back() { return m_Back; }
  QImage& Shown() { return m_Shown; }
  std::mutex& Lock() { return m_Lock; }

  // Both images anew, black, at the window's size.
  void Resize(QSize size);
  // Draws the picture into the back image, by the zoom or the display mode
  // (black without one). The bitmap may be a reduced decode of a picture of
  // the full size: it takes the whole picture's place.
  void DrawBack(PLWinBmpEx& picture, PLSize full, bool havePicture, const std::optional<ZoomView>& zoom,
                int displayMode);
  // Copies the back image whole to the surface.
  void PresentWhole();
  // The surface black, with the text centred at its top.
  void DrawTopLine(const QString& text, const QFont& font);
  // A copy of the surface.
  QImage Copy();

  // On the timer's thread, under Lock(): notes what a tick drew. True when
  // a repaint must be posted, once for however many ticks come before it.
  bool NoteChanged(const QRect& area);
  // On the UI thread, for the posted repaint: what the ticks drew since.
  QRect TakeChanged();

  // The window's paint: the surface's part in rect, then the overlays.
  void Paint(QPainter& painter, const QRect& rect);
  static void PaintOverlays(QPainter& painter, QSize window, const QFont& font, bool paused, const QString& details);

private:
  std::mutex m_Lock;
  QImage m_Back;
  QImage m_Shown;
  QRect m_Dirty;  // drawn by ticks, not yet repainted; under m_Lock
  std::atomic<bool> m_RepaintPosted = false;
};
