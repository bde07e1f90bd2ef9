/*
 * Holds one decoded picture and paints it to fit the control. m_Bitmap may hold a reduced decode,
 * so the file's full size is kept apart in m_PictureSize; PictureRect works from that size, and
 * paintEvent stretches the bitmap or the animation's frame onto the result. Loading from a file
 * first asks the prefetcher, decodes on the spot when it has nothing, and only then changes the
 * size, name and animation. Both loads and ClearPicture end in PictureChange, so listeners see the
 * finished state.
 */
#include "dialogs/ImageEx.h"

#include "platform/Texts.h"

#include "platform/MessageBoxes.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <string>

TImageEx::TImageEx(QWidget* owner) : QWidget(owner), m_Brush(Qt::white)
{
  // Drawn on the parent's surface: around the picture the parent shows.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(false);
  connect(&m_Animation, &AnimationPlayer::FrameShown, this, [this] { update(); });
}

void TImageEx::LoadFromFile(const QString& path, const QString& next)
{
  if (path.isEmpty())
    return;
  // The full size comes back for the size line.
  const std::string file = QFile::encodeName(path).toStdString();
  // One wish serves the take, the request and the decode, so all three ask for the same size.
  const PLReduceWish wish = PreviewWish();
  std::optional<PLSize> full = m_Prefetch.Take(file, m_Bitmap, wish);
  // Started before this file's own decode, so that the two run side by side.
  if (!next.isEmpty())
    m_Prefetch.Request(QFile::encodeName(next).toStdString(), wish);
  // DecodeFile may throw. The size, name, flag and animation are set only after it, so a failed
  // load leaves them alone, though the request for next has already gone out.
  if (!full)
    full = PLAnyPicDecoder::DecodeFile(file, m_Bitmap, wish);
  m_PictureSize = *full;
  update();
  m_HasPicture = true;
  SetFileName(path);
  m_Animation.Play(file);
  PictureChange();
}

PLReduceWish TImageEx::PreviewWish() const
{
  // A control not yet laid out can be 0 wide or high; the wish asks for at least 1 by 1.
  return {{std::max(1, width()), std::max(1, height())}, 2};
}

void TImageEx::LoadFromMemory(const std::uint8_t* data, std::size_t size)
{
  // Decoded without a wish, so the bitmap's own size is the full size. The name is left as it was;
  // a caller with a name for these bytes sets it with SetFileName.
  PLAnyPicDecoder::DecodeMemory(data, size, m_Bitmap);
  m_Animation.Stop();
  m_PictureSize = m_Bitmap.GetSize();
  update();
  m_HasPicture = true;
  PictureChange();
}

void TImageEx::ClearPicture()
{
  // The bitmap and its size stay in memory; the readers test this flag before they use them.
  m_HasPicture = false;
  m_Animation.Stop();
  update();
  SetFileName(QString());
  PictureChange();
}

QString TImageEx::GetPictureInfo() const
{
  if (!m_HasPicture)
    return QString();
  return QStringLiteral("%1 x %2 x %3b")
    .arg(m_PictureSize.width)
    .arg(m_PictureSize.height)
    .arg(m_Bitmap.GetBitsPerPixel());
}

void TImageEx::SetFileName(const QString& name)
{
  // lastIndexOf gives -1 for a missing separator, so a plain name is kept from position 0.
  const qsizetype cut = std::max(
    {name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':'))});
  const QString part = name.mid(cut + 1);
  // Whole characters only, as long as their bytes fit.
  QString kept;
  int bytes = 0;
  for (qsizetype i = 0; i < part.size();) {
    // A character outside the basic plane takes two QChars; taken singly, its halves would be
    // miscounted and could be split.
    const qsizetype length = part.at(i).isHighSurrogate() && i + 1 < part.size() ? 2 : 1;
    const QString character = part.mid(i, length);
    bytes += int(character.toUtf8().size());
    // Eight Chinese characters of 3 bytes make 24 and fit; a ninth would make 27 and ends the
    // name, even if a shorter character follows.
    if (bytes > MaxFileNameBytes)
      break;
    kept += character;
    i += length;
  }
  m_FileName = kept;
}

void TImageEx::SetBrush(const QBrush& brush)
{
  m_Brush = brush;
  StyleChanged();
}

void TImageEx::StyleChanged()
{
  update();
}

void TImageEx::PictureChange()
{
  emit OnPictureChange(this);
}

QRect TImageEx::PictureRect() const
{
  if (!m_HasPicture)
    return QRect();
  const int w = m_PictureSize.width;
  const int h = m_PictureSize.height;
  float factor = 1.0f;
  // The smaller factor fits both sides. 800 x 600 in a 400 x 400 control gives 0.5 and 0.67, so it
  // is drawn 400 x 300 at (0, 50). A picture that already fits keeps factor 1.
  if (w > width() || h > height()) {
    const float fx = float(width()) / float(w);
    const float fy = float(height()) / float(h);
    factor = fx < fy ? fx : fy;
  }
  const int drawnWidth = PLScaleSize(w, double(factor));
  const int drawnHeight = PLScaleSize(h, double(factor));
  return QRect((width() - drawnWidth) / 2, (height() - drawnHeight) / 2, drawnWidth, drawnHeight);
}

void TImageEx::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  if (!m_HasPicture) {
    painter.fillRect(rect(), m_Brush);
    const QString text = Str(StrNoPicture);
    const QFontMetrics metrics(font());
    const int x = (width() - metrics.horizontalAdvance(text)) / 2;
    const int y = (height() - metrics.height()) / 2;
    // In a control smaller than the text x or y is negative, and the text is cut at both ends
    // alike.
    painter.setClipRect(rect());
    painter.drawText(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                     text);
    return;
  }
  // The bitmap may be a reduced decode: it is stretched onto the place the
  // whole picture would take.
  const QRect place = PictureRect();
  // While the player has no frame to show, the still bitmap is drawn.
  PLWinBmpEx& shown = m_Animation.Showing() ? m_Animation.Frame() : m_Bitmap;
  shown.DrawSized(painter, place.x(), place.y(), place.width(), place.height());
}

void TImageEx::mouseDoubleClickEvent(QMouseEvent* event)
{
  QWidget::mouseDoubleClickEvent(event);
  // Whoever listens may open a file; what it throws stays here.
  Guarded([&] { emit OnDblClick(this); });
}
