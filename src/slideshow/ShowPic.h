// The full-screen viewer: the album's pictures one by one on the whole
// screen, by hand (blank for the next) or as a slide show, each change
// animated by the transition engine. The window holds the keys, the timers
// and its life; the pictures come from a PictureSource, which reads them on
// its workers, and are drawn on a ViewerSurface.
//
// A picture is drawn into the back image when it is to be shown (the first
// one, an advance, a resize, an arrival from a worker), never by a paint: on
// this toolkit every step of a transition arrives as a paint, and a drawing
// paint would stall every step and show the change at once. Paging onto a
// picture nobody read ahead, the change starts over black, and what the
// worker reads of the file follows: the UI thread never opens a file it
// pages onto, which on a stalled mount would freeze it. Beyond the blank,
// the arrow and page keys, the wheel, Home and End move; + - 1 0 and Ctrl
// with the wheel zoom; I shows the details line and P pauses a slide show.
//
// The slide-show settings choose each change's effect or a cut (paging by
// hand may cut while the show keeps its effects), a slide show's order and
// end (ShowOrder: shuffled rounds, started again), the screen and whether
// the details line shows from the start. While a slide show runs, not
// paused, the screen saver is held off (ScreenSaverHold).
//
// An animated picture plays (AnimationPlayer): each frame is drawn into the
// back image when it is due and, outside a change, shown whole. A slide
// show stays on an animation until its first whole loop has been shown,
// however much longer than the interval that is.
//
// Threads: everything here runs on the UI thread except SurfaceChanged,
// which a tick calls (see ViewerSurface.h).
#pragma once

#include "display/AnimationPlayer.h"
#include "platform/Settings.h"
#include "slideshow/PictureSource.h"
#include "slideshow/ScreenSaver.h"
#include "slideshow/ShowOrder.h"
#include "slideshow/ViewerGeometry.h"
#include "slideshow/ViewerSurface.h"
#include "transitions/Switchpic.h"

#include <QDialog>
#include <QImage>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTimer;

class TFullScr : public QDialog, public TransitionView {
  Q_OBJECT
  // First: BackImage names its back image.
  ViewerSurface m_Surface;

public:
  // pictures: the paths of the album's pictures in list order. The two
  // settings are the slide-show interval in seconds and the display mode
  // (a PictureDisplayMode value, or any other number, which draws nothing).
  TFullScr(std::vector<std::string> pictures, int startIndex, bool autoPlay, int autoPlayDelayTime, int showPictureType,
           QWidget* owner);
  // With the slide-show settings: the transitions, for a slide show the
  // order and the end, the screen and the details line. The start is the
  // caller's: startIndex is the album's picture to begin with.
  TFullScr(std::vector<std::string> pictures, int startIndex, bool autoPlay, int autoPlayDelayTime, int showPictureType,
           const SlideShowSettings& settings, QWidget* owner);
  ~TFullScr() override;

  // An interval the timer cannot take (not positive, or too long to count
  // in milliseconds) becomes this one; the stored setting is left alone.
  static constexpr int FallbackDelaySeconds = 3;

  const bool AutoPlay;
  // The picture shown, its place in the show's order (the album's, unless
  // shuffled); may pass the end (the end message).
  int CurrentIndex;
  // The album's index of the picture shown; -1 past the end.
  int AlbumIndex() const;

  // The new picture is drawn here, then copied to the surface.
  QImage& BackImage;
  QTimer* SwitchTimer;
  QTimer* CursorTimer;

  // Decodes the picture and draws it into BackImage by the display mode;
  // 1 without a picture, 0 when drawn. A picture that cannot be decoded
  // throws PLTextException before BackImage is touched.
  int PrepareBackImage(const std::string* record);
  // Moves on by one; true when the new picture is ready in BackImage, false
  // at the end of the album, after the end message has been drawn.
  bool ShowNextPicture();

  // What the window shows, as the engine leaves it (for tests and benches).
  QImage Surface() { return m_Surface.Copy(); }

  // Goes to another picture as a key asks, with a change; nothing when the
  // move lands where it is.
  void Move(ViewerMove move);
  // Zooms by factor around a point of the window; MoveTo and 0 go back to
  // the display mode.
  void ZoomBy(double factor, QPointF cursor);
  void ActualPixels(QPointF cursor);
  void ZoomOff();
  void PanBy(QPointF delta);
  // The zoom in force; nothing while the display mode places the picture.
  std::optional<ZoomView> Zoom() const { return m_Zoom; }
  // The picture shown, whole size, and whether what is drawn is sharp (not
  // waiting for a larger decode). A change carries the sharp picture on;
  // once its last step is done and until its end is shown whole, the
  // screen may still hold parts drawn before the picture came.
  PLSize PictureSize() const { return m_Source.Full(); }
  bool Sharp() const { return m_Source.Sharp() && !(m_ChangeRunning && !m_Engine.TransitionRunning()); }
  // Whether the next picture in the direction of the last move has been
  // decoded ahead, quick or sharp, and waits to be shown.
  bool NextReadAhead() const { return m_Source.NextReadAhead(); }
  // A slide show's pause; P.
  void TogglePause();
  bool Paused() const { return m_Paused; }
  // The details line; I. Its text, empty when hidden.
  void ToggleDetails();
  QString DetailsText() const { return m_ShowDetails ? m_DetailsText : QString(); }

  // The engine that animates the changes (for tests and benches).
  TransitionEngine& Transitions() { return m_Engine; }
  // The player of the picture shown when it is an animation.
  const AnimationPlayer& Animation() const { return m_Animation; }
  // The font of the end message, a picture's error and the overlays: at
  // least half as large again as the main window's, and larger on a large
  // screen.
  const QFont& TextFont() const { return m_TextFont; }
  // Whether the screen saver is held off: while a slide show runs.
  bool HoldsScreenSaver() const;

  // TransitionView
  QImage& TransitionSource() override { return m_Surface.Back(); }
  QImage& TransitionDestination() override { return m_Surface.Shown(); }
  std::mutex& SurfaceLock() override { return m_Surface.Lock(); }
  void SurfaceChanged(const QRect& area) override;

public slots:
  // The engine's change has ended.
  void ResumeAutoPlay();
  // Esc and the system's close: stop the change and the timer first. Every
  // other way of closing stops them as the window hides, and destruction
  // stops whatever still runs.
  void reject() override;
  void FormCreate();
  void FormResize();
  void FormKeyPress(int key);
  void FormMouseMove();
  void SwitchTimerTimer();
  void CursorTimerTimer();

signals:
  // Sent by SurfaceChanged on the timer's thread; RepaintSurface takes it on
  // the window's, connected here: nothing of ours crosses inside Qt, where
  // the thread checkers cannot follow it.
  void SurfaceDrawn();

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // Repaints what the ticks have drawn since SurfaceDrawn.
  void RepaintSurface();
  // From the source: a picture (a stand-in, quick or sharp) to draw, or
  // the awaited one that could not be decoded.
  void PictureReady();
  void PictureFailed(const QString& message);
  // Draws the picture at CurrentIndex (or black) into BackImage and copies
  // it whole to the surface: the picture shown at once, without a change.
  void ShowCurrentAtOnce();
  // Shows the picture at index (or the end message) and starts the change;
  // what the blank, the moving keys and the slide show do.
  bool Advance(int index);
  bool ShowPictureAt(int index);
  // Draws the source's picture into BackImage, by the zoom or the display
  // mode.
  void DrawBack();
  // Copies BackImage whole to the surface.
  void PresentWhole();
  void RefreshDetails();
  // A key the moving, zooming, details and pause handle; false for others.
  bool ViewerKey(QKeyEvent* event);
  // A picture that could not be decoded stands as a black screen with its
  // message at the top: said once, where it is, and ESC still works.
  void ShowFailure(const std::exception& error);
  void DrawTopLine(const QString& text);
  // Stops the change from the viewer's side: what it shows stays as it is.
  void StopHere();
  void StopEverything();
  // The paths of the pictures in the show's order, as the source lists them.
  std::vector<std::string> ListedPaths() const;
  // Holds the screen saver off while the show runs, lets it go otherwise.
  void UpdateScreenSaver();
  // The animation: played for the picture shown, its frames drawn as they
  // are due, and a slide show's interval held until a whole loop is shown.
  void PlayCurrent();
  void AnimationFrameShown();
  // A loop has ended, or the picture turned out not to move.
  void AnimationLoopEnded();
  bool AnimationHoldsShow() const;

  const std::vector<std::string> m_Album;
  const SlideShowSettings m_Settings;
  ShowOrder m_Order;
  QFont m_TextFont;
  const int m_AutoPlayDelayTime;
  const int m_ShowPictureType;
  bool m_Shown = false;  // drawn for since the first show
  // A change started here and not stopped by the viewer: its end, told by
  // ResumeAutoPlay, shows the whole new picture.
  bool m_ChangeRunning = false;
  bool m_Paging = false;  // a move by hand is being shown
  std::optional<ZoomView> m_Zoom;
  bool m_Paused = false;
  bool m_ShowDetails = false;
  QString m_DetailsText;
  std::optional<QPointF> m_DragFrom;
  int m_WheelRest = 0;  // wheel turned short of a whole step
  ScreenSaverHold m_ScreenSaver;
  PictureSource m_Source;
  AnimationPlayer m_Animation;
  // The interval ended while an animation's first loop was still playing.
  bool m_AdvanceAfterLoop = false;
  // Last: its ticks draw on the surface's images under its lock, so it
  // goes first.
  TransitionEngine m_Engine{*this};
};
