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
// Threads: everything here runs on the UI thread except SurfaceChanged,
// which a tick calls. Both images are drawn and read under SurfaceLock(),
// and the viewer never holds it while it starts or stops a transition.
#pragma once

#include "display/PicturePrefetch.h"
#include "display/planydec.h"
#include "display/winbmpex.h"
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
  // The picture shown; only ever moves on by one, and may pass the end.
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
  void closeEvent(QCloseEvent* event) override;

private slots:
  // Posted by SurfaceChanged: repaints what the ticks have drawn since.
  void RepaintSurface();

private:
  // The decode the display mode needs: a JPEG shrunk to the screen comes
  // only as large as it is drawn.
  std::optional<PLReduceWish> WishFor(int mode) const;
  // Draws the picture at CurrentIndex (or black) into BackImage and copies
  // it whole to the surface: the picture shown at once, without a change.
  void ShowCurrentAtOnce();
  // Advances and starts the change; what the blank and the slide show do.
  bool Advance();
  // A picture that could not be decoded stands as a black screen with its
  // message at the top: said once, where it is, and ESC still works.
  void ShowFailure(const std::exception& error);
  void DrawTopLine(const QString& text);
  void PrefetchNext();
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
  PicturePrefetch m_Prefetch;

  std::mutex m_SurfaceLock;
  QImage m_Surface;
  QRect m_Dirty;  // drawn by ticks, not yet repainted; under m_SurfaceLock
  std::atomic<bool> m_RepaintPosted = false;
};
