#include "slideshow/ShowPic.h"

#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "platform/Texts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int DesignSwitchInterval = 2000;  // replaced when the viewer is made
constexpr int CursorHideInterval = 3000;

// The interval in milliseconds for the setting, or the fallback when the
// timer cannot take it.
int SwitchInterval(int seconds)
{
  if (seconds <= 0 || seconds > INT_MAX / 1000)
    return TFullScr::FallbackDelaySeconds * 1000;
  return seconds * 1000;
}

}  // namespace

TFullScr::TFullScr(std::vector<std::string> pictures, int startIndex, bool autoPlay, int autoPlayDelayTime,
                   int showPictureType, QWidget* owner)
  : QDialog(owner, Qt::Window | Qt::FramelessWindowHint), AutoPlay(autoPlay), CurrentIndex(startIndex),
    SwitchTimer(new QTimer(this)), CursorTimer(new QTimer(this)), m_Pictures(std::move(pictures)),
    m_AutoPlayDelayTime(autoPlayDelayTime), m_ShowPictureType(showPictureType)
{
  setObjectName(QStringLiteral("FullScr"));
  // Everything on screen comes from the surface: no background of Qt's.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  QFont font;
  // The form's face where the system has it; its file names and messages
  // are often Chinese.
  font.setFamilies(QStringList{QStringLiteral("MS Sans Serif")} + CjkFontFamilies());
  font.setPixelSize(11);
  setFont(font);
  setMouseTracking(true);

  SwitchTimer->setObjectName(QStringLiteral("SwitchTimer"));
  SwitchTimer->setInterval(DesignSwitchInterval);
  connect(SwitchTimer, &QTimer::timeout, this, &TFullScr::SwitchTimerTimer);
  CursorTimer->setObjectName(QStringLiteral("CursorTimer"));
  CursorTimer->setInterval(CursorHideInterval);
  connect(CursorTimer, &QTimer::timeout, this, &TFullScr::CursorTimerTimer);
  CursorTimer->start();

  if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
    setGeometry(screen->geometry());
  setWindowState(Qt::WindowFullScreen);
  FormCreate();
}

TFullScr::~TFullScr()
{
  // However the window was closed, or if it never was: no tick may reach
  // the images once they are gone, and the engine lets go of us.
  StopEverything();
  if (FullScr == this)
    FullScr = nullptr;
}

void TFullScr::FormCreate()
{
  SwitchTimer->setInterval(SwitchInterval(m_AutoPlayDelayTime));
  if (AutoPlay)
    SwitchTimer->start();
  setCursor(Qt::BlankCursor);
}

void TFullScr::FormResize()
{
  // The engine copies from and to these two images: it stops first.
  if (FullScr == this)
    StopHere();
  {
    std::lock_guard lock(m_SurfaceLock);
    BackImage = QImage(size(), QImage::Format_RGB32);
    BackImage.fill(Qt::black);
    m_Surface = QImage(size(), QImage::Format_RGB32);
    m_Surface.fill(Qt::black);
    m_Dirty = QRect();
  }
  update();
  // Sizes the window takes on its way to the screen are not drawn for.
  if (m_Shown)
    ShowCurrentAtOnce();
}

void TFullScr::ShowCurrentAtOnce()
{
  try {
    if (CurrentIndex >= 0 && CurrentIndex < int(m_Pictures.size()))
      PrepareBackImage(&m_Pictures[std::size_t(CurrentIndex)]);
    std::lock_guard lock(m_SurfaceLock);
    CopyRect(m_Surface, 0, 0, BackImage.width(), BackImage.height(), BackImage, 0, 0);
  } catch (const std::exception& error) {
    ShowFailure(error);
  }
  update();
  PrefetchNext();
}

int TFullScr::PrepareBackImage(const std::string* record)
{
  if (!record)
    return 1;
  const int mode = m_ShowPictureType;
  const std::optional<PLReduceWish> wish = WishFor(mode);
  std::optional<PLSize> full = m_Prefetch.Take(*record, m_Picture, wish);
  if (!full && wish) {
    full = m_Decoder.DecodeFile(*record, m_Picture, *wish);
  } else if (!full) {
    m_Decoder.DecodeFile(*record, m_Picture);
    full = m_Picture.GetSize();
  }
  m_Picture.RebuildPalette();

  std::lock_guard lock(m_SurfaceLock);
  BackImage.fill(Qt::black);
  QPainter painter(&BackImage);
  const int cw = BackImage.width();
  const int ch = BackImage.height();
  const int w = full->width;
  const int h = full->height;
  switch (mode) {
  case int(PictureDisplayMode::FullScreen):
    m_Picture.DrawSized(painter, 0, 0, cw, ch);
    break;
  case int(PictureDisplayMode::FitVisible):
    if (w > cw || h > ch) {
      const double s = std::min(double(cw) / double(w), double(ch) / double(h));
      const int x = int(std::trunc((cw - w * s) * 0.5));
      const int y = int(std::trunc((ch - h * s) * 0.5));
      // The bitmap may be a reduced decode: it takes the place the whole
      // picture scaled by s would.
      m_Picture.DrawSized(painter, x, y, PLScaleSize(w, s), PLScaleSize(h, s));
      break;
    }
    [[fallthrough]];
  case int(PictureDisplayMode::PictureSize):
    m_Picture.DrawAt(painter, (cw - w) / 2, (ch - h) / 2);
    break;
  default:
    break;
  }
  return 0;
}

std::optional<PLReduceWish> TFullScr::WishFor(int mode) const
{
  const PLSize screen{std::max(1, BackImage.width()), std::max(1, BackImage.height())};
  switch (mode) {
  case int(PictureDisplayMode::FullScreen):
    return PLReduceWish{screen, 1, true};
  case int(PictureDisplayMode::FitVisible):
    return PLReduceWish{screen, 1};
  default:
    return std::nullopt;
  }
}

bool TFullScr::ShowNextPicture()
{
  ++CurrentIndex;
  if (CurrentIndex >= 0 && CurrentIndex < int(m_Pictures.size()))
    return PrepareBackImage(&m_Pictures[std::size_t(CurrentIndex)]) == 0;
  DrawTopLine(Str(StrNoMorePictures));
  return false;
}

void TFullScr::DrawTopLine(const QString& text)
{
  {
    std::lock_guard lock(m_SurfaceLock);
    m_Surface.fill(Qt::black);
    QPainter painter(&m_Surface);
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QFontMetrics metrics(font());
    const int x = (m_Surface.width() - metrics.horizontalAdvance(text)) / 2;
    painter.drawText(x, metrics.ascent(), text);
  }
  update();
}

void TFullScr::ShowFailure(const std::exception& error)
{
  // Which picture it was, unless the message names it already.
  QString message = QString::fromLocal8Bit(error.what());
  if (CurrentIndex >= 0 && CurrentIndex < int(m_Pictures.size())) {
    const QString path = FromCatalogue(m_Pictures[std::size_t(CurrentIndex)]);
    if (!message.contains(path))
      message = path + QStringLiteral(": ") + message;
  }
  DrawTopLine(message);
}

bool TFullScr::Advance()
{
  try {
    const bool next = ShowNextPicture();
    if (next) {
      // The interval counts from the end of the change: ResumeAutoPlay
      // starts it again.
      SwitchTimer->stop();
      StartTransition(width(), height());
      m_ChangeRunning = true;
      if (!TransitionRunning || TimerId == 0) {
        // No timer, so no steps: the new picture comes whole at once, as at
        // the end of a change, and the show goes on.
        if (TransitionRunning)
          StopTransition();  // gives back the period it began; resumes
        else
          ResumeAutoPlay();
      }
    }
    PrefetchNext();
    return next;
  } catch (const std::exception& error) {
    ShowFailure(error);
    PrefetchNext();
    return false;
  }
}

void TFullScr::PrefetchNext()
{
  const int next = CurrentIndex + 1;
  if (next >= 1 && next < int(m_Pictures.size()))
    m_Prefetch.Request(m_Pictures[std::size_t(next)], WishFor(m_ShowPictureType));
  else
    m_Prefetch.Drop();
}

void TFullScr::FormKeyPress(int key)
{
  if (key == 27) {
    SwitchTimer->stop();
    StopHere();
    close();
  } else if (key == ' ' && !AutoPlay) {
    StopHere();
    Advance();
  }
}

void TFullScr::SwitchTimerTimer()
{
  if (!isVisible())
    return;
  // At the end, and after a picture that failed, the timer goes on: each
  // interval moves on by one more. A change stops it until its end.
  Guarded([&] { Advance(); });
}

void TFullScr::ResumeAutoPlay()
{
  // A change that ran to its end shows the whole new picture: some effects
  // never reach an edge line (the blinds start one pixel in). One stopped
  // half-way by the viewer keeps its mix, and a notice that comes after the
  // next change has begun is left to that one.
  if (m_ChangeRunning && !TransitionRunning) {
    m_ChangeRunning = false;
    {
      std::lock_guard lock(m_SurfaceLock);
      CopyRect(m_Surface, 0, 0, BackImage.width(), BackImage.height(), BackImage, 0, 0);
    }
    update();
  }
  // A stop posted by the last tick may arrive after the window has closed.
  if (AutoPlay && isVisible())
    SwitchTimer->start();
}

void TFullScr::StopHere()
{
  m_ChangeRunning = false;
  StopTransition();
}

void TFullScr::FormMouseMove()
{
  setCursor(Qt::ArrowCursor);
}

void TFullScr::CursorTimerTimer()
{
  setCursor(Qt::BlankCursor);
}

QImage TFullScr::Surface()
{
  std::lock_guard lock(m_SurfaceLock);
  return m_Surface.copy();
}

void TFullScr::SurfaceChanged(const QRect& area)
{
  // Under SurfaceLock, on the timer's thread: note the area and post one
  // repaint for however many ticks come before it is done.
  m_Dirty |= area;
  if (!m_RepaintPosted.exchange(true))
    QMetaObject::invokeMethod(this, "RepaintSurface", Qt::QueuedConnection);
}

void TFullScr::RepaintSurface()
{
  m_RepaintPosted = false;
  QRect dirty;
  {
    std::lock_guard lock(m_SurfaceLock);
    dirty = std::exchange(m_Dirty, QRect());
  }
  if (!dirty.isEmpty())
    update(dirty);
}

void TFullScr::paintEvent(QPaintEvent* event)
{
  QPainter painter(this);
  std::lock_guard lock(m_SurfaceLock);
  if (m_Surface.isNull())
    painter.fillRect(event->rect(), Qt::black);
  else
    painter.drawImage(event->rect(), m_Surface, event->rect());
}

void TFullScr::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  m_Shown = true;
  Guarded([&] { ShowCurrentAtOnce(); });
}

void TFullScr::hideEvent(QHideEvent* event)
{
  QDialog::hideEvent(event);
  // Closed by done(), accept() or hide() as well: nothing goes on drawing on
  // a window that is no longer shown. Minimising (the system's hide) keeps
  // the show.
  if (!event->spontaneous())
    StopEverything();
}

void TFullScr::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  Guarded([&] { FormResize(); });
}

void TFullScr::keyPressEvent(QKeyEvent* event)
{
  // The character typed, as the key handler takes it; not QDialog's Esc.
  const int key = event->key() == Qt::Key_Escape ? 27 : event->text().isEmpty() ? 0 : event->text().at(0).unicode();
  if (key != 0)
    Guarded([&] { FormKeyPress(key); });
}

void TFullScr::mouseMoveEvent(QMouseEvent* event)
{
  QDialog::mouseMoveEvent(event);
  FormMouseMove();
}

void TFullScr::closeEvent(QCloseEvent* event)
{
  // However the window is closed, nothing may go on drawing on it.
  StopEverything();
  QDialog::closeEvent(event);
}

void TFullScr::reject()
{
  StopEverything();
  QDialog::reject();
}

void TFullScr::StopEverything()
{
  // The stop resumes the slide show: the timer stops after it.
  if (FullScr == this)
    StopHere();
  SwitchTimer->stop();
  m_Prefetch.Drop();
}
