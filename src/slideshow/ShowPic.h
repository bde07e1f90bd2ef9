// The full-screen viewer: the album's pictures one by one on the whole
// screen, by hand (blank for the next) or as a slide show, each change
// animated by the transition engine.
//
// Two images: BackImage, where the picture to be shown is drawn, and the
// surface, what the window shows. The engine copies from the first to the
// second on its timer thread; the window's paint only copies the surface to
// the screen. A picture is decoded and drawn into BackImage when it is to be
// shown (the first one, an advance, a resize), never by a paint: on this
// toolkit every step of a transition arrives as a paint, and a decoding
// paint would stall every step and show the change at once.
//
// A change of picture shows something at once: a quick, reduced decode
// (a JPEG at 1/8, where a held key would otherwise wait for every file),
// drawn where the whole picture goes; the picture at the size the screen
// or the zoom needs follows from ViewerLoader's worker and replaces it in
// place. What a worker has read ahead is used as it is: the next picture
// sharp, or, while paging by hand, the next one's quick decode from a
// second worker, so that the UI thread decodes only what nobody read
// ahead. Paging onto a picture nobody read ahead, the change starts over
// black, and the camera's EXIF preview the quick read-ahead reads from the
// file's head stands in as soon as it comes: the UI thread never opens a
// file it pages onto, which on a stalled mount would freeze it. Beyond the blank, the arrow and page keys, the wheel,
// Home and End move; + - 1 0 and Ctrl with the wheel zoom; I shows the details line and P pauses a slide show. The
// details and the pause are drawn over the surface by the paint, so that a change never wipes them.
//
// Threads: everything here runs on the UI thread except SurfaceChanged,
// which a tick calls. Both images are drawn and read under SurfaceLock(),
// and the viewer never holds it while it starts or stops a transition.
#pragma once

#include "display/planydec.h"
#include "display/winbmpex.h"
#include "slideshow/ViewerGeometry.h"
#include "slideshow/ViewerLoader.h"
#include "transitions/Switchpic.h"

#include <QDialog>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTimer;

class TFullScr : public QDialog, public TransitionView {
  Q_OBJECT
public:
  // pictures: the paths of the album's pictures in list order. The two
  // settings are the slide-show interval in seconds and the display mode
  // (a PictureDisplayMode value, or any other number, which draws nothing).
  TFullScr(std::vector<std::string> pictures, int startIndex, bool autoPlay, int autoPlayDelayTime, int showPictureType,
           QWidget* owner);
  ~TFullScr() override;

  // An interval the timer cannot take (not positive, or too long to count
  // in milliseconds) becomes this one; the stored setting is left alone.
  static constexpr int FallbackDelaySeconds = 3;

  const bool AutoPlay;
  // The picture shown; may pass the end (the end message).
  int CurrentIndex;

  // The new picture is drawn here, then copied to the surface.
  QImage BackImage;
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
  QImage Surface();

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
  PLSize PictureSize() const { return m_Full; }
  bool Sharp() const { return m_HavePicture && !m_Pending && !(m_ChangeRunning && !TransitionRunning); }
  // Whether the next picture in the direction of the last move has been
  // decoded ahead, quick or sharp, and waits to be shown.
  bool NextReadAhead() const;
  // A slide show's pause; P.
  void TogglePause();
  bool Paused() const { return m_Paused; }
  // The details line; I. Its text, empty when hidden.
  void ToggleDetails();
  QString DetailsText() const { return m_ShowDetails ? m_DetailsText : QString(); }

  // TransitionView
  QImage& TransitionSource() override { return BackImage; }
  QImage& TransitionDestination() override { return m_Surface; }
  std::mutex& SurfaceLock() override { return m_SurfaceLock; }
  void SurfaceChanged(const QRect& area) override;
  QObject* ViewObject() override { return this; }

public slots:
  void ResumeAutoPlay() override;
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

private slots:
  // Posted by SurfaceChanged: repaints what the ticks have drawn since.
  void RepaintSurface();
  // Called by the loader: the sharp picture may be ready.
  void SharpArrived();
  // Called by the quick read-ahead: a sharp decode held back for it goes.
  void QuickAheadArrived();

private:
  // The decode the display mode needs: a JPEG shrunk to the screen comes
  // only as large as it is drawn.
  std::optional<PLReduceWish> WishFor(int mode) const;
  // Draws the picture at CurrentIndex (or black) into BackImage and copies
  // it whole to the surface: the picture shown at once, without a change.
  void ShowCurrentAtOnce();
  // Shows the picture at index (or the end message) and starts the change;
  // what the blank, the moving keys and the slide show do.
  bool Advance(int index);
  bool ShowPictureAt(int index);
  // Decodes the picture the quick way unless its sharp one is ready, draws
  // it, and asks the loader for the sharp one when needed.
  void PrepareQuick(const std::string& path);
  // Paging onto a picture nothing has been decoded of: shows what is at
  // hand (the EXIF preview the quick read-ahead found, or black) so that
  // the change starts at once, and leaves the decoding to the quick
  // read-ahead, which it waits for without blocking. False when no worker
  // could take it.
  bool ShowStandIn(const std::string& path);
  // Draws the stand-in the quick read-ahead read from the picture's head,
  // when it has one not yet taken.
  bool TakeStandIn(const std::string& path);
  // The quick read-ahead of the picture shown has ended, or, now, the
  // picture is wanted without waiting for it.
  void TakeAwaitedQuick(const std::string& path, bool now = false);
  // Draws the decoded picture into BackImage, by the zoom or the display
  // mode. Takes SurfaceLock.
  void DrawBack();
  // Copies BackImage whole to the surface.
  void PresentWhole();
  // The decode that makes what is drawn sharp, and whether the one at hand
  // is already enough.
  std::optional<PLReduceWish> NeededWish() const;
  bool SharpEnough(const std::optional<PLReduceWish>& wish) const;
  void RequestSharpIfNeeded();
  void RefreshDetails();
  const std::string* CurrentPath() const;
  // A key the moving, zooming, details and pause handle; false for others.
  bool ViewerKey(QKeyEvent* event);
  // A picture that could not be decoded stands as a black screen with its
  // message at the top: said once, where it is, and ESC still works.
  void ShowFailure(const std::exception& error);
  void DrawTopLine(const QString& text);
  // Reads ahead the sharp picture of the next one in the direction of
  // travel, once the one shown is sharp.
  void PrefetchNext();
  // A move by hand: the quick picture of the next one in its direction is
  // decoded ahead, so that a held key finds it ready.
  // sharpWaits: the sharp decode of the picture shown is held back until
  // the next one's quick decode is over.
  void QuickAheadNext(bool sharpWaits = true);
  PLReduceWish QuickWish() const;
  // Stops the change from the viewer's side: what it shows stays as it is.
  void StopHere();
  void StopEverything();

  std::vector<std::string> m_Pictures;
  const int m_AutoPlayDelayTime;
  const int m_ShowPictureType;
  bool m_Shown = false;  // drawn for since the first show
  // A change started here and not stopped by the viewer: its end, told by
  // ResumeAutoPlay, shows the whole new picture.
  bool m_ChangeRunning = false;
  PLAnyPicDecoder m_Decoder;
  PLWinBmpEx m_Picture;
  PLSize m_Full;         // the whole upright size of the picture in m_Picture
  PictureFacts m_Facts;  // what its file says of itself, for the details line
  bool m_HavePicture = false;
  // The wish of the sharp decode awaited for the picture shown.
  struct Pending {
    std::optional<PLReduceWish> wish;
  };
  std::optional<Pending> m_Pending;
  std::optional<ZoomView> m_Zoom;
  bool m_Paused = false;
  bool m_ShowDetails = false;
  QString m_DetailsText;
  std::optional<QPointF> m_DragFrom;
  int m_WheelRest = 0;  // wheel turned short of a whole step
  // Before the loaders: they go first, and their decodes' buffers are
  // given back after.
  KeepFreedBlocks m_KeepBlocks;
  ViewerLoader m_Loader;
  // The quick pictures read ahead while paging by hand; it tells nobody.
  ViewerLoader m_QuickAhead;
  int m_Direction = 1;  // of the last move: 1 onward, -1 back
  // The sharp decode of the picture shown waits for the quick read-ahead:
  // with keys held, the next key needs that one first.
  bool m_SharpDeferred = false;
  bool m_Paging = false;  // a move by hand is being shown
  // What is shown stands in for the picture until its quick decode, on the
  // quick read-ahead, arrives.
  bool m_AwaitingQuick = false;

  std::mutex m_SurfaceLock;
  QImage m_Surface;
  QRect m_Dirty;  // drawn by ticks, not yet repainted; under m_SurfaceLock
  std::atomic<bool> m_RepaintPosted = false;
};
