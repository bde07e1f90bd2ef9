/*
 * Keeps two images, one where the next picture is composed and one that the window shows, and
 * moves pixels from the first to the second. DrawBack composes the back image; PresentWhole brings
 * it over at once, or a transition's ticks bring it over in pieces and report each piece to
 * NoteChanged. The repaint that follows collects those pieces with TakeChanged and copies them to
 * the screen with Paint. One mutex guards both images and the dirty area; the methods here take it
 * themselves, except NoteChanged, whose caller already holds it, and PaintOverlays, which touches
 * no shared state.
 */
#include "slideshow/ViewerSurface.h"

#include "display/plfilter.h"
#include "platform/Settings.h"
#include "transitions/Switchpic.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

void ViewerSurface::Resize(QSize size)
{
  std::lock_guard lock(m_Lock);
  m_Back = QImage(size, QImage::Format_RGB32);
  m_Back.fill(Qt::black);
  m_Shown = QImage(size, QImage::Format_RGB32);
  m_Shown.fill(Qt::black);
  // Areas noted at the old size mean nothing for the new images. A repaint already posted then
  // simply finds an empty rectangle.
  m_Dirty = QRect();
}

void ViewerSurface::DrawBack(PLWinBmpEx& picture, PLSize full, bool havePicture, const std::optional<ZoomView>& zoom,
                             int displayMode)
{
  std::lock_guard lock(m_Lock);
  const int cw = m_Back.width();
  const int ch = m_Back.height();
  const int w = full.width;
  const int h = full.height;
  // An opaque picture that covers the whole screen leaves nothing of the
  // black: an animation's frames at the screen's size are drawn 30 times a
  // second.
  const bool covers = havePicture && !zoom && !picture.HasAlpha() && picture.GetBitsPerPixel() == 32 &&
                      (displayMode == int(PictureDisplayMode::FullScreen) || (w == cw && h == ch));
  if (!covers)
    m_Back.fill(Qt::black);
  if (!havePicture)
    return;
  QPainter painter(&m_Back);
  if (zoom) {
    // The bitmap may be a reduced decode: it covers the place of the whole
    // picture at the zoom's scale. Only what falls on the screen is drawn.
    if (picture.GetBitsPerPixel() != 32)
      picture.ExpandTo32();
    // This QImage wraps the bitmap's own memory without a copy, so it must not outlive the
    // picture's pixels.
    const QImage bits(picture.GetBits(), picture.GetWidth(), picture.GetHeight(), picture.GetBytesPerLine(),
                      picture.HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRectF target(zoom->origin, QSizeF(w * zoom->scale, h * zoom->scale));
    // Smooths until the picture is shown at twice its decoded width. A bitmap 1000 wide standing
    // for 4000 is smoothed while the scale is below 0.5.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom->scale * w < 2.0 * picture.GetWidth());
    painter.drawImage(target, bits, QRectF(bits.rect()));
    return;
  }
  switch (displayMode) {
  case int(PictureDisplayMode::FullScreen):
    picture.DrawSized(painter, 0, 0, cw, ch);
    break;
  case int(PictureDisplayMode::FitVisible):
    if (w > cw || h > ch) {
      // The tighter side decides: 3840 x 4320 on a 1920 x 1080 screen gives min(0.5, 0.25), so x
      // is (1920 - 960) / 2 = 480 and y is 0.
      const double s = std::min(double(cw) / double(w), double(ch) / double(h));
      const int x = int(std::trunc((cw - w * s) * 0.5));
      const int y = int(std::trunc((ch - h * s) * 0.5));
      // The bitmap may be a reduced decode: it takes the place the whole
      // picture scaled by s would.
      picture.DrawSized(painter, x, y, PLScaleSize(w, s), PLScaleSize(h, s));
      break;
    }
    [[fallthrough]];
  case int(PictureDisplayMode::PictureSize):
    // A picture larger than the screen gets a negative offset, which cuts both sides alike: 3000
    // wide on 1920 starts at -540.
    if (picture.GetSize() == full)
      picture.DrawAt(painter, (cw - w) / 2, (ch - h) / 2);
    else
      picture.DrawSized(painter, (cw - w) / 2, (ch - h) / 2, w, h);
    break;
  default:
    break;
  }
}

void ViewerSurface::PresentWhole()
{
  std::lock_guard lock(m_Lock);
  CopyRect(m_Shown, 0, 0, m_Back.width(), m_Back.height(), m_Back, 0, 0);
}

void ViewerSurface::DrawTopLine(const QString& text, const QFont& font)
{
  std::lock_guard lock(m_Lock);
  m_Shown.fill(Qt::black);
  QPainter painter(&m_Shown);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QFontMetrics metrics(font);
  const int x = (m_Shown.width() - metrics.horizontalAdvance(text)) / 2;
  painter.drawText(x, metrics.ascent(), text);
}

QImage ViewerSurface::Copy()
{
  std::lock_guard lock(m_Lock);
  return m_Shown.copy();
}

bool ViewerSurface::NoteChanged(const QRect& area)
{
  // Without the lock, since std::mutex cannot be taken twice by one thread. The exchange gives
  // true to the first tick after TakeChanged; later ones only widen the area.
  m_Dirty |= area;
  return !m_RepaintPosted.exchange(true);
}

QRect ViewerSurface::TakeChanged()
{
  // Cleared before the area is taken: a tick in between posts one repaint more, which may find
  // nothing. The other way round, that tick would see the flag still set, post nothing, and leave
  // its area unpainted until a later tick.
  m_RepaintPosted = false;
  std::lock_guard lock(m_Lock);
  return std::exchange(m_Dirty, QRect());
}

void ViewerSurface::Paint(QPainter& painter, const QRect& rect)
{
  std::lock_guard lock(m_Lock);
  if (m_Shown.isNull())
    painter.fillRect(rect, Qt::black);
  else
    painter.drawImage(rect, m_Shown, rect);
}

void ViewerSurface::PaintOverlays(QPainter& painter, QSize window, const QFont& font, bool paused,
                                  const QString& details)
{
  if (!paused && details.isEmpty())
    return;
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int pad = 6;
  const auto band = [&](const QString& text, int top) {
    const QRect box(0, top, window.width(), metrics.height() + 2 * pad);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(2 * pad, 0, -2 * pad, 0), Qt::AlignVCenter | Qt::AlignHCenter, text);
  };
  // Below the top line, where the end message and a picture's error stand.
  if (paused)
    band(QStringLiteral("已暂停"), metrics.height() + 2 * pad);
  if (!details.isEmpty())
    band(details, window.height() - metrics.height() - 2 * pad);
}
