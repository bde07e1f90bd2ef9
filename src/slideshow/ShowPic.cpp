#include "slideshow/ShowPic.h"

#include "platform/Exception.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "platform/Texts.h"

#include <QApplication>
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
#include <cstdlib>
#include <random>

namespace {

constexpr int DesignSwitchInterval = 2000;  // replaced when the viewer is made
constexpr int CursorHideInterval = 1000;

// The interval in milliseconds for the setting, or the fallback when the
// timer cannot take it.
int SwitchInterval(int seconds)
{
  if (seconds <= 0 || seconds > INT_MAX / 1000)
    return TFullScr::FallbackDelaySeconds * 1000;
  return seconds * 1000;
}

// The screen chosen, while it is there; otherwise the owner's.
QScreen* ShowScreen(int chosen, QWidget* owner)
{
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (chosen >= 0 && chosen < screens.size())
    return screens[chosen];
  return owner ? owner->screen() : QGuiApplication::primaryScreen();
}

// Texts read from across the room: half as large again as the main
// window's, and a fortieth of a large screen's height.
QFont ReadableFont(const QFont& face, QWidget* owner, const QScreen* screen)
{
  const int program = QFontInfo(owner ? owner->font() : QApplication::font()).pixelSize();
  const int onScreen = screen ? screen->geometry().height() / 40 : 0;
  QFont font = face;
  font.setPixelSize(std::max((3 * program + 1) / 2, onScreen));
  return font;
}

std::vector<std::string> Listed(const std::vector<std::string>& album, const ShowOrder& order)
{
  std::vector<std::string> paths;
  paths.reserve(order.Listed().size());
  for (const int index : order.Listed())
    paths.push_back(album[std::size_t(index)]);
  return paths;
}

}  // namespace

TFullScr::TFullScr(std::vector<std::string> pictures, int startIndex, bool autoPlay, int autoPlayDelayTime,
                   int showPictureType, QWidget* owner)
  : TFullScr(std::move(pictures), startIndex, autoPlay, autoPlayDelayTime, showPictureType, SlideShowSettings{}, owner)
{
}

TFullScr::TFullScr(std::vector<std::string> pictures, int startIndex, bool autoPlay, int autoPlayDelayTime,
                   int showPictureType, const SlideShowSettings& settings, QWidget* owner)
  : QDialog(owner, Qt::Window | Qt::FramelessWindowHint), AutoPlay(autoPlay), CurrentIndex(startIndex),
    BackImage(m_Surface.Back()), SwitchTimer(new QTimer(this)), CursorTimer(new QTimer(this)),
    m_Album(std::move(pictures)), m_Settings(settings),
    // Paging by hand goes through the album as it is.
    m_Order(int(m_Album.size()), autoPlay && settings.shuffled, autoPlay && settings.atEnd == ShowEnd::StartAgain,
            startIndex, std::random_device{}()),
    m_AutoPlayDelayTime(autoPlayDelayTime), m_ShowPictureType(showPictureType), m_ShowDetails(settings.showDetails),
    m_Source(Listed(m_Album, m_Order), showPictureType)
{
  CurrentIndex = m_Order.Start();
  connect(this, &TFullScr::SurfaceDrawn, this, &TFullScr::RepaintSurface, Qt::QueuedConnection);
  connect(&m_Source, &PictureSource::PictureReady, this, [this] { Guarded([&] { PictureReady(); }); });
  connect(&m_Source, &PictureSource::PictureFailed, this,
          [this](const QString& message) { Guarded([&] { PictureFailed(message); }); });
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
  CursorTimer->setSingleShot(true);
  connect(CursorTimer, &QTimer::timeout, this, &TFullScr::CursorTimerTimer);
  connect(&m_Engine, &TransitionEngine::TransitionEnded, this, &TFullScr::ResumeAutoPlay);
  connect(&m_Animation, &AnimationPlayer::FrameShown, this, [this] { Guarded([&] { AnimationFrameShown(); }); });
  connect(&m_Animation, &AnimationPlayer::LoopEnded, this, [this] { Guarded([&] { AnimationLoopEnded(); }); });
  connect(&m_Animation, &AnimationPlayer::Finished, this, [this] { Guarded([&] { AnimationLoopEnded(); }); });
  CursorTimer->start();

  QScreen* screen = ShowScreen(settings.screen, owner);
  m_TextFont = ReadableFont(font, owner, screen);
  if (screen) {
    setScreen(screen);
    setGeometry(screen->geometry());
  }
  setWindowState(Qt::WindowFullScreen);
  FormCreate();
}

TFullScr::~TFullScr()
{
  // However the window was closed, or if it never was: no tick may reach
  // the images once they are gone.
  StopEverything();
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
  StopHere();
  m_Surface.Resize(size());
  m_Source.SetScreen(size());
  update();
  // Sizes the window takes on its way to the screen are not drawn for.
  if (m_Shown)
    ShowCurrentAtOnce();
}
void TFullScr::ShowCurrentAtOnce()
{
  try {
    if (CurrentIndex >= 0 && CurrentIndex < int(m_Source.Pictures().size())) {
      m_Zoom.reset();
      m_Source.Show(CurrentIndex, m_Paging);
      DrawBack();
    }
    PresentWhole();
  } catch (const std::exception& error) {
    ShowFailure(error);
  }
  RefreshDetails();
  update();
  PlayCurrent();
  m_Source.ReadAhead();
}
int TFullScr::PrepareBackImage(const std::string* record)
{
  if (!record)
    return 1;
  m_Zoom.reset();
  m_Source.DecodeSharpNow(*record);
  DrawBack();
  return 0;
}
void TFullScr::DrawBack()
{
  // The animation's frame on show stands for the still picture of it.
  const std::string* path = m_Source.CurrentPath();
  if (m_Animation.Showing() && path && *path == m_Animation.Path()) {
    const PLSize canvas = m_Animation.Frame().GetSize();
    const PLSize full = m_Source.Full().width > 0 ? m_Source.Full() : canvas;
    m_Surface.DrawBack(m_Animation.Frame(), full, true, m_Zoom, m_ShowPictureType);
    return;
  }
  m_Surface.DrawBack(m_Source.Picture(), m_Source.Full(), m_Source.HasPicture(), m_Zoom, m_ShowPictureType);
}

void TFullScr::PlayCurrent()
{
  const std::string* path = m_Source.CurrentPath();
  if (!path) {
    m_AdvanceAfterLoop = false;
    m_Animation.Stop();
    return;
  }
  // The same picture again (a resize) plays on, and a show waiting for its
  // loop goes on waiting.
  if (*path != m_Animation.Path()) {
    m_AdvanceAfterLoop = false;
    m_Animation.Play(*path);
  }
}

void TFullScr::AnimationFrameShown()
{
  const std::string* path = m_Source.CurrentPath();
  if (!path || *path != m_Animation.Path())
    return;
  DrawBack();
  // A change under way carries the frames on; its end shows the last whole.
  if (!m_ChangeRunning)
    PresentWhole();
}

void TFullScr::AnimationLoopEnded()
{
  if (!m_AdvanceAfterLoop)
    return;
  m_AdvanceAfterLoop = false;
  if (AutoPlay && isVisible() && !m_Paused && !m_Engine.TransitionRunning())
    Advance(CurrentIndex + 1);
}

bool TFullScr::AnimationHoldsShow() const
{
  // From its first frame: an interval that ends before the worker has
  // decoded one (a moment, against a second at least) moves on as for a
  // still picture, which the worker may still be looking at.
  const std::string* path = m_Source.CurrentPath();
  return path && *path == m_Animation.Path() && m_Animation.Showing() && m_Animation.LoopsShown() == 0 &&
         !m_Animation.Ended();
}

void TFullScr::PictureReady()
{
  DrawBack();
  // A change under way carries it on, and its end shows it whole;
  // otherwise it replaces what stood in place.
  if (!m_ChangeRunning)
    PresentWhole();
  RefreshDetails();
}

void TFullScr::PictureFailed(const QString& message)
{
  StopHere();
  DrawTopLine(message);
  RefreshDetails();
}
void TFullScr::PresentWhole()
{
  m_Surface.PresentWhole();
  update();
}
bool TFullScr::ShowNextPicture()
{
  return ShowPictureAt(CurrentIndex + 1);
}

bool TFullScr::ShowPictureAt(int index)
{
  // Into the next round of a show that starts again: it becomes the one
  // listed first.
  const int entered = m_Order.Enter(index);
  if (entered != index) {
    m_Source.SetPictures(ListedPaths());
    index = entered;
  }
  CurrentIndex = index;
  m_Zoom.reset();
  m_Source.Clear(index);
  RefreshDetails();
  if (index >= 0 && index < int(m_Source.Pictures().size())) {
    PlayCurrent();
    m_Source.Show(index, m_Paging);
    DrawBack();
    RefreshDetails();
    return true;
  }
  m_Animation.Stop();
  DrawTopLine(Str(StrNoMorePictures));
  return false;
}

std::vector<std::string> TFullScr::ListedPaths() const
{
  return Listed(m_Album, m_Order);
}

int TFullScr::AlbumIndex() const
{
  if (CurrentIndex < 0 || CurrentIndex >= int(m_Order.Listed().size()))
    return -1;
  return m_Order.Listed()[std::size_t(CurrentIndex)];
}
void TFullScr::DrawTopLine(const QString& text)
{
  m_Surface.DrawTopLine(text, m_TextFont);
  update();
}
void TFullScr::ShowFailure(const std::exception& error)
{
  // Which picture it was, unless the message names it already.
  if (CurrentIndex >= 0 && CurrentIndex < int(m_Source.Pictures().size()))
    DrawTopLine(FailureMessage(m_Source.Pictures()[std::size_t(CurrentIndex)], error));
  else
    DrawTopLine(QString::fromStdString(UserMessage(error)));
}
bool TFullScr::Advance(int index)
{
  try {
    const bool next = ShowPictureAt(index);
    if (next) {
      // The interval counts from the end of the change: ResumeAutoPlay
      // starts it again.
      SwitchTimer->stop();
      m_ScreenSaver.Poke();
      const std::optional<int> effect = PickTransition(m_Settings, m_Paging, std::uint32_t(std::rand()));
      if (effect)
        m_Engine.StartTransition(width(), height(), *effect);
      m_ChangeRunning = true;
      if (!effect) {
        // A cut: what stands in the back image shows whole now, as at the
        // end of a change; a picture still awaited from its worker replaces
        // it as it comes, and this thread never opens the file.
        ResumeAutoPlay();
      } else if (!m_Engine.TransitionRunning() || m_Engine.TimerId() == 0) {
        // No timer, so no steps: the new picture comes whole at once, as at
        // the end of a change, and the show goes on.
        if (m_Engine.TransitionRunning())
          m_Engine.StopTransition();  // gives back the period it began; resumes
        else
          ResumeAutoPlay();
        // Nothing animates the wait for the quick picture: it comes now.
        m_Source.QuickNow();
      }
    }
    m_Source.ReadAhead();
    return next;
  } catch (const std::exception& error) {
    ShowFailure(error);
    m_Source.ReadAhead();
    return false;
  }
}

void TFullScr::FormKeyPress(int key)
{
  if (key == 27) {
    SwitchTimer->stop();
    StopHere();
    close();
  } else if (key == ' ' && !AutoPlay) {
    StopHere();
    m_Source.SetDirection(1);
    m_Paging = true;
    Advance(CurrentIndex + 1);
    m_Paging = false;
    m_Source.QuickAheadNext();
  }
}

void TFullScr::Move(ViewerMove move)
{
  const std::optional<int> target = MoveTarget(move, CurrentIndex, m_Order.Count());
  if (!target)
    return;
  StopHere();
  m_Source.SetDirection(*target < CurrentIndex ? -1 : 1);
  // A change restarts the interval through ResumeAutoPlay; the end message
  // comes without one.
  m_Paging = true;
  const bool changed = Advance(*target);
  m_Paging = false;
  if (!changed && AutoPlay && !m_Paused)
    SwitchTimer->start();
  m_Source.QuickAheadNext();
}

void TFullScr::ZoomBy(double factor, QPointF cursor)
{
  if (!m_Source.HasPicture())
    return;
  const QSize picture(m_Source.Full().width, m_Source.Full().height);
  const ZoomView from = m_Zoom.value_or(BaseView(m_ShowPictureType, picture, BackImage.size()));
  // The zoom redraws the whole screen: a change under way ends here.
  StopHere();
  m_Zoom = ZoomAround(from, factor, cursor, picture, BackImage.size());
  DrawBack();
  PresentWhole();
  m_Source.ZoomChanged(m_Zoom);
}

void TFullScr::ActualPixels(QPointF cursor)
{
  if (!m_Source.HasPicture())
    return;
  const QSize picture(m_Source.Full().width, m_Source.Full().height);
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
  m_Source.ZoomChanged(m_Zoom);
}

void TFullScr::PanBy(QPointF delta)
{
  if (!m_Zoom || !m_Source.HasPicture())
    return;
  const PLSize full = m_Source.Full();
  const ZoomView moved = ::PanBy(*m_Zoom, delta, QSize(full.width, full.height), BackImage.size());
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
  else if (!m_Engine.TransitionRunning())
    SwitchTimer->start();
  UpdateScreenSaver();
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
  const std::string* path = m_Source.CurrentPath();
  if (!m_ShowDetails || !path) {
    m_DetailsText.clear();
    update();
    return;
  }
  PictureDetails details;
  details.fileName = QFileInfo(FromCatalogue(*path)).fileName();
  details.number = CurrentIndex + 1;
  details.count = m_Order.Count();
  // A stand-in may know the size before the picture comes.
  const PLSize full = m_Source.Full();
  if ((m_Source.HasPicture() || m_Source.CurrentState() == PictureSource::State::AwaitingQuick) && full.width > 0 &&
      full.height > 0)
    details.size = QSize(full.width, full.height);
  // What the file says of itself came with the picture: the window never
  // looks at the disk for it.
  const PictureFacts& facts = m_Source.Facts();
  if (facts.stamp)
    details.bytes = facts.stamp->size;
  details.dateTaken = QString::fromLatin1(facts.dateTaken);
  details.make = QString::fromLatin1(facts.make);
  details.model = QString::fromLatin1(facts.model);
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
  // An animation stays until its first loop has been shown whole.
  if (AnimationHoldsShow()) {
    SwitchTimer->stop();
    m_AdvanceAfterLoop = true;
    return;
  }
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
  if (m_ChangeRunning && !m_Engine.TransitionRunning()) {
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
  m_Engine.StopTransition();
}

void TFullScr::FormMouseMove()
{
  setCursor(Qt::ArrowCursor);
  CursorTimer->start();
}

void TFullScr::CursorTimerTimer()
{
  setCursor(Qt::BlankCursor);
}

void TFullScr::SurfaceChanged(const QRect& area)
{
  // Under SurfaceLock, on the timer's thread: one repaint posted for
  // however many ticks come before it is done.
  if (m_Surface.NoteChanged(area))
    emit SurfaceDrawn();
}
void TFullScr::RepaintSurface()
{
  const QRect dirty = m_Surface.TakeChanged();
  if (!dirty.isEmpty())
    update(dirty);
}
void TFullScr::paintEvent(QPaintEvent* event)
{
  QPainter painter(this);
  m_Surface.Paint(painter, event->rect());
  ViewerSurface::PaintOverlays(painter, size(), m_TextFont, m_Paused, DetailsText());
}
void TFullScr::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  m_Shown = true;
  Guarded([&] { ShowCurrentAtOnce(); });
  UpdateScreenSaver();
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
  StopHere();
  SwitchTimer->stop();
  m_Source.StopReading();
  m_Animation.Stop();
  m_AdvanceAfterLoop = false;
  m_ScreenSaver.Hold(false);
}

bool TFullScr::HoldsScreenSaver() const
{
  return m_ScreenSaver.Held();
}

void TFullScr::UpdateScreenSaver()
{
  m_ScreenSaver.Hold(AutoPlay && isVisible() && !m_Paused);
}
