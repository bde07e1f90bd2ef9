#include "slideshow/ShowPic.h"

#include "display/decoders/JpegPreview.h"
#include "display/plfilter.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "platform/Texts.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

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
    m_AutoPlayDelayTime(autoPlayDelayTime), m_ShowPictureType(showPictureType),
    m_Loader(this, [this] { Guarded([&] { SharpArrived(); }); }),
    m_QuickAhead(
      this, [this] { Guarded([&] { QuickAheadArrived(); }); }, true)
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
    if (const std::string* path = CurrentPath())
      PrepareQuick(*path);
    PresentWhole();
  } catch (const std::exception& error) {
    ShowFailure(error);
  }
  RefreshDetails();
  update();
  PrefetchNext();
}

int TFullScr::PrepareBackImage(const std::string* record)
{
  if (!record)
    return 1;
  const std::optional<PLReduceWish> wish = WishFor(m_ShowPictureType);
  m_HavePicture = false;
  m_Pending.reset();
  m_Zoom.reset();
  std::optional<PLSize> full = m_Loader.TakeIfDone(*record, wish, m_Picture, &m_Facts);
  if (!full) {
    full = m_Decoder.DecodeFile(*record, m_Picture, wish);
    m_Facts = ViewerLoader::FactsOf(*record);
  }
  m_Full = *full;
  m_HavePicture = true;
  DrawBack();
  return 0;
}

PLReduceWish TFullScr::QuickWish() const
{
  // A JPEG comes at 1/8, which for a camera's photo is still more than an
  // eighth of the screen; other formats shrink, where they can, to an
  // eighth of the screen.
  return PLReduceWish{{std::max(1, BackImage.width() / 8), std::max(1, BackImage.height() / 8)}, 1};
}

void TFullScr::PrepareQuick(const std::string& path)
{
  const std::optional<PLReduceWish> wish = WishFor(m_ShowPictureType);
  m_HavePicture = false;
  m_AwaitingQuick = false;
  m_Pending.reset();
  m_Zoom.reset();
  std::optional<PLSize> full = m_Loader.TakeIfDone(path, wish, m_Picture, &m_Facts);
  if (!full)
    full = m_QuickAhead.TakeIfDone(path, QuickWish(), m_Picture, &m_Facts);
  if (!full && m_Paging && ShowStandIn(path))
    return;
  if (!full) {
    // Not ready: decoded here. The worker, if it is on this one, would only
    // take the processor from us; paging, it starts on the next one now,
    // so that the key after this finds it ready however long we take.
    if (m_Paging)
      QuickAheadNext();
    else
      m_QuickAhead.Drop();
    // A camera's preview as large as the quick decode would be serves as it.
    full = DecodeJpegPreviewFile(path, m_Picture, QuickWish());
    if (!full)
      full = m_Decoder.DecodeFile(path, m_Picture, QuickWish());
    m_Facts = ViewerLoader::FactsOf(path);
  }
  m_Full = *full;
  m_HavePicture = true;
  DrawBack();
  RequestSharpIfNeeded();
}

bool TFullScr::ShowStandIn(const std::string& path)
{
  // The quick read-ahead on this very picture goes on; on any other it
  // turns to this one. Without a worker the UI thread decodes after all.
  if (!m_QuickAhead.Wants(path, QuickWish()))
    m_QuickAhead.Request(path, QuickWish());
  if (!m_QuickAhead.Wants(path, QuickWish()))
    return false;
  // A sharp decode read ahead for this picture goes on too; one of another
  // picture, which the key has skipped, stops.
  const std::optional<PLReduceWish> wish = WishFor(m_ShowPictureType);
  if (!m_Loader.Wants(path, wish))
    m_Loader.Drop();
  m_SharpDeferred = false;
  m_AwaitingQuick = true;
  m_Pending = Pending{wish};
  // The file is read on the worker, never here: a stalled mount would
  // freeze the window. The stand-in it read ahead with the quick picture
  // is drawn now; otherwise the change starts over black and it follows.
  m_HavePicture = false;
  m_Full = PLSize{};
  m_Facts = {};
  if (!TakeStandIn(path))
    DrawBack();
  return true;
}

bool TFullScr::TakeStandIn(const std::string& path)
{
  const std::optional<ViewerLoader::StandIn> standIn = m_QuickAhead.TakeStandIn(path, QuickWish(), m_Picture);
  if (!standIn)
    return false;
  m_HavePicture = standIn->preview;
  m_Full = standIn->full;
  m_Facts = standIn->facts;
  DrawBack();
  return true;
}

void TFullScr::TakeAwaitedQuick(const std::string& path, bool now)
{
  std::optional<PLSize> full;
  try {
    full = m_QuickAhead.TakeIfDone(path, QuickWish(), m_Picture, &m_Facts);
    if (!full && !now && m_QuickAhead.Wants(path, QuickWish()))
      return;  // a notice of an earlier request; this one is still running
    if (!full) {
      // Nothing animates the wait, or no worker took it: decoded here.
      m_QuickAhead.Drop();
      full = m_Decoder.DecodeFile(path, m_Picture, QuickWish());
      m_Facts = ViewerLoader::FactsOf(path);
    }
  } catch (const std::exception& error) {
    // The worker's own error, or ours: said where the picture goes.
    m_AwaitingQuick = false;
    m_HavePicture = false;
    m_Pending.reset();
    StopHere();
    ShowFailure(error);
    RefreshDetails();
    return;
  }
  m_AwaitingQuick = false;
  m_Full = *full;
  m_HavePicture = true;
  m_Pending.reset();
  DrawBack();
  // A change under way carries it on; otherwise it replaces the stand-in.
  if (!m_ChangeRunning)
    PresentWhole();
  RefreshDetails();
  RequestSharpIfNeeded();
  // The next one's quick decode alongside this one's sharp decode: with
  // the key held, the next key needs it; let go, the sharp one comes first
  // on a machine of one core less.
  QuickAheadNext(false);
}

void TFullScr::DrawBack()
{
  m_Picture.RebuildPalette();
  std::lock_guard lock(m_SurfaceLock);
  BackImage.fill(Qt::black);
  if (!m_HavePicture)
    return;
  QPainter painter(&BackImage);
  const int cw = BackImage.width();
  const int ch = BackImage.height();
  const int w = m_Full.width;
  const int h = m_Full.height;
  if (m_Zoom) {
    // The bitmap may be a reduced decode: it covers the place of the whole
    // picture at the zoom's scale. Only what falls on the screen is drawn.
    if (m_Picture.GetBitsPerPixel() != 32)
      m_Picture.ExpandTo32();
    const QImage bits(m_Picture.GetBits(), m_Picture.GetWidth(), m_Picture.GetHeight(), m_Picture.GetBytesPerLine(),
                      m_Picture.HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRectF target(m_Zoom->origin, QSizeF(w * m_Zoom->scale, h * m_Zoom->scale));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_Zoom->scale * w < 2.0 * m_Picture.GetWidth());
    painter.drawImage(target, bits, QRectF(bits.rect()));
    return;
  }
  switch (m_ShowPictureType) {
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
    if (m_Picture.GetSize() == m_Full)
      m_Picture.DrawAt(painter, (cw - w) / 2, (ch - h) / 2);
    else
      m_Picture.DrawSized(painter, (cw - w) / 2, (ch - h) / 2, w, h);
    break;
  default:
    break;
  }
}

void TFullScr::PresentWhole()
{
  {
    std::lock_guard lock(m_SurfaceLock);
    CopyRect(m_Surface, 0, 0, BackImage.width(), BackImage.height(), BackImage, 0, 0);
  }
  update();
}

std::optional<PLReduceWish> TFullScr::NeededWish() const
{
  if (!m_Zoom)
    return WishFor(m_ShowPictureType);
  // Past the screen's scale the picture is decoded as large as it is drawn,
  // up to whole.
  const PLSize drawn{PLScaleSize(m_Full.width, m_Zoom->scale), PLScaleSize(m_Full.height, m_Zoom->scale)};
  if (drawn.width >= m_Full.width || drawn.height >= m_Full.height)
    return std::nullopt;
  return PLReduceWish{{std::max(1, drawn.width), std::max(1, drawn.height)}, 1, true};
}

bool TFullScr::SharpEnough(const std::optional<PLReduceWish>& wish) const
{
  const PLSize have = m_Picture.GetSize();
  if (have == m_Full)
    return true;
  if (!wish)
    return false;
  const PLSize need = wish->stretch ? wish->box : PLFitSize(m_Full, wish->box);
  return have.width >= need.width * wish->margin && have.height >= need.height * wish->margin;
}

void TFullScr::RequestSharpIfNeeded()
{
  const std::string* path = CurrentPath();
  if (!path || !m_HavePicture)
    return;
  const std::optional<PLReduceWish> wish = NeededWish();
  if (SharpEnough(wish)) {
    m_Pending.reset();
    return;
  }
  m_Pending = Pending{wish};
  m_SharpDeferred = false;
  m_Loader.Request(*path, wish);
}

void TFullScr::SharpArrived()
{
  const std::string* path = CurrentPath();
  if (!m_Pending || !path)
    return;
  std::optional<PLSize> full;
  try {
    full = m_Loader.TakeIfDone(*path, m_Pending->wish, m_Picture, &m_Facts);
  } catch (const std::exception&) {
    // The picture shown is the same file decoded small: it stays.
    m_Pending.reset();
    PrefetchNext();
    return;
  }
  if (!full) {
    if (!m_Loader.Wants(*path, m_Pending->wish)) {
      m_Pending.reset();
      PrefetchNext();
    }
    return;
  }
  m_Pending.reset();
  m_AwaitingQuick = false;
  m_Full = *full;
  m_HavePicture = true;
  DrawBack();
  // A change under way carries the sharp picture on, and its end shows it
  // whole; otherwise it replaces the quick one in place.
  if (!m_ChangeRunning)
    PresentWhole();
  PrefetchNext();
}

const std::string* TFullScr::CurrentPath() const
{
  if (CurrentIndex >= 0 && CurrentIndex < int(m_Pictures.size()))
    return &m_Pictures[std::size_t(CurrentIndex)];
  return nullptr;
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
  return ShowPictureAt(CurrentIndex + 1);
}

bool TFullScr::ShowPictureAt(int index)
{
  CurrentIndex = index;
  m_HavePicture = false;
  m_Full = PLSize{};
  m_AwaitingQuick = false;
  m_Pending.reset();
  m_Zoom.reset();
  m_Facts = {};
  RefreshDetails();
  if (const std::string* path = CurrentPath()) {
    PrepareQuick(*path);
    RefreshDetails();
    return true;
  }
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

bool TFullScr::Advance(int index)
{
  try {
    const bool next = ShowPictureAt(index);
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
        // Nothing animates the wait for the quick picture: it comes now.
        if (m_AwaitingQuick)
          TakeAwaitedQuick(m_Pictures[std::size_t(CurrentIndex)], true);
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
  // The sharp decode of the picture shown comes first.
  if (m_Pending)
    return;
  const int next = CurrentIndex + m_Direction;
  if (next >= 0 && next < int(m_Pictures.size()))
    m_Loader.Request(m_Pictures[std::size_t(next)], WishFor(m_ShowPictureType), DecodePriority::Ahead);
}

bool TFullScr::NextReadAhead() const
{
  const int next = CurrentIndex + m_Direction;
  if (next < 0 || next >= int(m_Pictures.size()))
    return false;
  const std::string& path = m_Pictures[std::size_t(next)];
  return m_Loader.Done(path, WishFor(m_ShowPictureType)) || m_QuickAhead.Done(path, QuickWish());
}

void TFullScr::QuickAheadNext(bool sharpWaits)
{
  // The picture shown comes first.
  if (m_AwaitingQuick)
    return;
  const int next = CurrentIndex + m_Direction;
  if (next < 0 || next >= int(m_Pictures.size())) {
    m_QuickAhead.Drop();
    return;
  }
  const std::string& path = m_Pictures[std::size_t(next)];
  m_QuickAhead.Request(path, QuickWish(), DecodePriority::Ahead);
  // Two decodes at once would each take twice as long; the sharp one goes
  // when the quick one is over, a few tens of milliseconds.
  if (sharpWaits && m_Pending && !m_QuickAhead.Done(path, QuickWish()) && m_QuickAhead.Wants(path, QuickWish())) {
    m_Loader.Drop();
    m_SharpDeferred = true;
  }
}

void TFullScr::QuickAheadArrived()
{
  const std::string* path = CurrentPath();
  if (path && m_AwaitingQuick) {
    // The stand-in first, even when the picture came right behind it: a
    // picture that fails leaves it where the picture goes.
    if (TakeStandIn(*path)) {
      if (!m_ChangeRunning)
        PresentWhole();
      RefreshDetails();
    }
    TakeAwaitedQuick(*path);
    return;
  }
  if (!m_SharpDeferred || !m_Pending || !path)
    return;
  // The next one's stand-in, read on the way, is no reason: its quick
  // decode is still running.
  const int next = CurrentIndex + m_Direction;
  if (next >= 0 && next < int(m_Pictures.size())) {
    const std::string& ahead = m_Pictures[std::size_t(next)];
    if (m_QuickAhead.Wants(ahead, QuickWish()) && !m_QuickAhead.Done(ahead, QuickWish()))
      return;
  }
  m_SharpDeferred = false;
  m_Loader.Request(*path, m_Pending->wish);
}

void TFullScr::FormKeyPress(int key)
{
  if (key == 27) {
    SwitchTimer->stop();
    StopHere();
    close();
  } else if (key == ' ' && !AutoPlay) {
    StopHere();
    m_Direction = 1;
    m_Paging = true;
    Advance(CurrentIndex + 1);
    m_Paging = false;
    QuickAheadNext();
  }
}

void TFullScr::Move(ViewerMove move)
{
  const std::optional<int> target = MoveTarget(move, CurrentIndex, int(m_Pictures.size()));
  if (!target)
    return;
  StopHere();
  m_Direction = *target < CurrentIndex ? -1 : 1;
  // A change restarts the interval through ResumeAutoPlay; the end message
  // comes without one.
  m_Paging = true;
  const bool changed = Advance(*target);
  m_Paging = false;
  if (!changed && AutoPlay && !m_Paused)
    SwitchTimer->start();
  QuickAheadNext();
}

void TFullScr::ZoomBy(double factor, QPointF cursor)
{
  if (!m_HavePicture)
    return;
  const QSize picture(m_Full.width, m_Full.height);
  const ZoomView from = m_Zoom.value_or(BaseView(m_ShowPictureType, picture, BackImage.size()));
  // The zoom redraws the whole screen: a change under way ends here.
  StopHere();
  m_Zoom = ZoomAround(from, factor, cursor, picture, BackImage.size());
  DrawBack();
  PresentWhole();
  RequestSharpIfNeeded();
}

void TFullScr::ActualPixels(QPointF cursor)
{
  if (!m_HavePicture)
    return;
  const QSize picture(m_Full.width, m_Full.height);
  const ZoomView from = m_Zoom.value_or(BaseView(m_ShowPictureType, picture, BackImage.size()));
  ZoomBy(1 / from.scale, cursor);
}

void TFullScr::ZoomOff()
{
  if (!m_Zoom)
    return;
  StopHere();
  m_Zoom.reset();
  DrawBack();
  PresentWhole();
  RequestSharpIfNeeded();
}

void TFullScr::PanBy(QPointF delta)
{
  if (!m_Zoom || !m_HavePicture)
    return;
  const ZoomView moved = ::PanBy(*m_Zoom, delta, QSize(m_Full.width, m_Full.height), BackImage.size());
  if (moved == *m_Zoom)
    return;
  StopHere();
  m_Zoom = moved;
  DrawBack();
  PresentWhole();
}

void TFullScr::TogglePause()
{
  if (!AutoPlay)
    return;
  m_Paused = !m_Paused;
  // Going on counts a whole interval from now; a change under way restarts
  // it at its end.
  if (m_Paused)
    SwitchTimer->stop();
  else if (!TransitionRunning)
    SwitchTimer->start();
  update();
}

void TFullScr::ToggleDetails()
{
  m_ShowDetails = !m_ShowDetails;
  RefreshDetails();
  update();
}

void TFullScr::RefreshDetails()
{
  const std::string* path = CurrentPath();
  if (!m_ShowDetails || !path) {
    m_DetailsText.clear();
    update();
    return;
  }
  PictureDetails details;
  details.fileName = QFileInfo(FromCatalogue(*path)).fileName();
  details.number = CurrentIndex + 1;
  details.count = int(m_Pictures.size());
  // A stand-in may know the size before the picture comes.
  if ((m_HavePicture || m_AwaitingQuick) && m_Full.width > 0 && m_Full.height > 0)
    details.size = QSize(m_Full.width, m_Full.height);
  // What the file says of itself came with the picture: the window never
  // looks at the disk for it.
  if (m_Facts.stamp)
    details.bytes = m_Facts.stamp->size;
  details.dateTaken = QString::fromLatin1(m_Facts.dateTaken);
  details.make = QString::fromLatin1(m_Facts.make);
  details.model = QString::fromLatin1(m_Facts.model);
  m_DetailsText = DetailsLine(details);
  update();
}

bool TFullScr::ViewerKey(QKeyEvent* event)
{
  const QPointF cursor = [&] {
    const QPoint at = mapFromGlobal(QCursor::pos());
    return rect().contains(at) ? QPointF(at) : QPointF(rect().center());
  }();
  switch (event->key()) {
  case Qt::Key_Right:
  case Qt::Key_Down:
  case Qt::Key_PageDown:
    Move(ViewerMove::Next);
    return true;
  case Qt::Key_Left:
  case Qt::Key_Up:
  case Qt::Key_PageUp:
  case Qt::Key_Backspace:
    Move(ViewerMove::Previous);
    return true;
  case Qt::Key_Home:
    Move(ViewerMove::First);
    return true;
  case Qt::Key_End:
    Move(ViewerMove::Last);
    return true;
  case Qt::Key_Plus:
  case Qt::Key_Equal:
    ZoomBy(ZoomStep, cursor);
    return true;
  case Qt::Key_Minus:
    ZoomBy(1 / ZoomStep, cursor);
    return true;
  case Qt::Key_1:
    ActualPixels(cursor);
    return true;
  case Qt::Key_0:
    ZoomOff();
    return true;
  case Qt::Key_I:
    ToggleDetails();
    return true;
  case Qt::Key_P:
    TogglePause();
    return true;
  default:
    return false;
  }
}

void TFullScr::SwitchTimerTimer()
{
  if (!isVisible())
    return;
  // At the end, and after a picture that failed, the timer goes on: each
  // interval moves on by one more. A change stops it until its end.
  Guarded([&] { Advance(CurrentIndex + 1); });
}

void TFullScr::ResumeAutoPlay()
{
  // A change that ran to its end shows the whole new picture: some effects
  // never reach an edge line (the blinds start one pixel in). One stopped
  // half-way by the viewer keeps its mix, and a notice that comes after the
  // next change has begun is left to that one.
  if (m_ChangeRunning && !TransitionRunning) {
    m_ChangeRunning = false;
    PresentWhole();
  }
  // A stop posted by the last tick may arrive after the window has closed.
  if (AutoPlay && isVisible() && !m_Paused)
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
    QMetaObject::invokeMethod(this, &TFullScr::RepaintSurface, Qt::QueuedConnection);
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
  {
    std::lock_guard lock(m_SurfaceLock);
    if (m_Surface.isNull())
      painter.fillRect(event->rect(), Qt::black);
    else
      painter.drawImage(event->rect(), m_Surface, event->rect());
  }
  if (!m_Paused && DetailsText().isEmpty())
    return;
  QFont overlay = font();
  overlay.setPixelSize(16);
  painter.setFont(overlay);
  const QFontMetrics metrics(overlay);
  const int pad = 6;
  const auto band = [&](const QString& text, int top) {
    const QRect box(0, top, width(), metrics.height() + 2 * pad);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(2 * pad, 0, -2 * pad, 0), Qt::AlignVCenter | Qt::AlignHCenter, text);
  };
  // Below the top line, where the end message and a picture's error stand.
  if (m_Paused)
    band(QStringLiteral("已暂停"), metrics.height() + 2 * pad);
  if (!DetailsText().isEmpty())
    band(DetailsText(), height() - metrics.height() - 2 * pad);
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
  // Moving, zooming, the details and the pause; Ctrl and Alt chords are
  // left alone.
  if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
    bool handled = false;
    Guarded([&] { handled = ViewerKey(event); });
    if (handled)
      return;
  }
  // The character typed, as the key handler takes it; not QDialog's Esc.
  const int key = event->key() == Qt::Key_Escape ? 27 : event->text().isEmpty() ? 0 : event->text().at(0).unicode();
  if (key != 0)
    Guarded([&] { FormKeyPress(key); });
}

void TFullScr::mouseMoveEvent(QMouseEvent* event)
{
  QDialog::mouseMoveEvent(event);
  FormMouseMove();
  if (m_DragFrom && (event->buttons() & Qt::LeftButton)) {
    const QPointF delta = event->position() - *m_DragFrom;
    m_DragFrom = event->position();
    Guarded([&] { PanBy(delta); });
  }
}

void TFullScr::mousePressEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton)
    m_DragFrom = event->position();
  QDialog::mousePressEvent(event);
}

void TFullScr::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton)
    m_DragFrom.reset();
  QDialog::mouseReleaseEvent(event);
}

void TFullScr::wheelEvent(QWheelEvent* event)
{
  // One notch is 120; touchpads send less at a time.
  m_WheelRest += event->angleDelta().y();
  const int steps = m_WheelRest / 120;
  m_WheelRest -= steps * 120;
  const bool zoom = event->modifiers() & Qt::ControlModifier;
  for (int i = 0; i < std::abs(steps); ++i)
    Guarded([&] {
      if (zoom)
        ZoomBy(steps > 0 ? ZoomStep : 1 / ZoomStep, event->position());
      else
        Move(steps > 0 ? ViewerMove::Previous : ViewerMove::Next);
    });
  event->accept();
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
  m_Loader.Drop();
  m_QuickAhead.Drop();
  m_AwaitingQuick = false;
}
