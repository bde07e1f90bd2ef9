// Where the viewer's pictures come from, without a window: the two loaders,
// the quick decode, the sharp one, the stand-in from the file's head and the
// read-ahead, as one small state machine.
//
// A change of picture shows something at once: a quick, reduced decode (a
// JPEG at 1/8, where a held key would otherwise wait for every file); the
// picture at the size the screen or the zoom needs follows from the sharp
// loader and replaces it. What a worker has read ahead is used as it is: the
// next picture sharp, or, while paging by hand, the next one's quick decode
// from the quick read-ahead. Paging onto a picture nobody read ahead, the
// source awaits the quick read-ahead of it, and the camera's preview read
// from the file's head stands in as soon as it comes: the caller's thread
// never opens a file it pages onto.
//
// The states, of the picture shown:
//   Idle          nothing awaited: as sharp as it gets, or none to show
//   AwaitingQuick a stand-in (or nothing) until the quick read-ahead ends
//   AwaitingSharp drawn small, the sharp decode under way
//   SharpHeldBack drawn small; its sharp decode waits for the next one's
//                 quick read-ahead, which a held key needs first
// Each arrival that changes the picture emits PictureReady; an awaited quick
// decode that fails emits PictureFailed. All on the owner's thread.
#pragma once

#include "display/DecodeJob.h"
#include "display/planydec.h"
#include "display/winbmpex.h"
#include "slideshow/ViewerGeometry.h"
#include "slideshow/ViewerLoader.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

// "path: message", unless the message names the file already.
QString FailureMessage(const std::string& path, const std::exception& error);

class PictureSource : public QObject {
  Q_OBJECT
public:
  enum class State { Idle, AwaitingQuick, AwaitingSharp, SharpHeldBack };

  PictureSource(std::vector<std::string> pictures, int showPictureType, QObject* parent = nullptr);

  const std::vector<std::string>& Pictures() const { return m_Pictures; }
  // Lists the pictures anew, for a show's next round; what the workers read
  // is kept by path, so a picture read ahead stays read ahead. The index
  // shown is the caller's to set next (Clear, Show).
  void SetPictures(std::vector<std::string> pictures) { m_Pictures = std::move(pictures); }
  // The screen the pictures are decoded for; the wishes follow it.
  void SetScreen(QSize screen) { m_Screen = screen; }
  // Of the moves to come: 1 onward, -1 back. The read-ahead goes that way.
  void SetDirection(int direction) { m_Direction = direction; }

  // Makes index the one shown, nothing of it decoded yet.
  void Clear(int index);
  // Makes the picture at index the one shown (none past the ends). The
  // quick picture, or the sharp one when it was read ahead, is ready on
  // return; paging, a picture nobody read ahead is awaited instead. Throws
  // the decode's error.
  void Show(int index, bool paging);
  // The decode the display mode needs of the picture at path, on this
  // thread unless it was read ahead; the index shown stays. Throws the
  // decode's error, before the picture shown is touched.
  void DecodeSharpNow(const std::string& path);
  // The zoom changed: asks for the decode it needs, if any.
  void ZoomChanged(const std::optional<ZoomView>& zoom);
  // Nothing animates the wait for the quick picture: it is taken now.
  void QuickNow();
  // Reads ahead the sharp picture of the next one, once the one shown is.
  void ReadAhead();
  // A move by hand: the next one's quick decode is read ahead, and the sharp
  // decode of the one shown waits for it when sharpWaits.
  void QuickAheadNext(bool sharpWaits = true);
  // Stops both loaders; what is shown stays.
  void StopReading();

  State CurrentState() const { return m_State; }
  const std::string* CurrentPath() const { return PathAt(m_Index); }
  // The bitmap to draw (a stand-in's, a quick or a sharp decode), whether
  // there is one, the picture's whole upright size and what its file says.
  PLWinBmpEx& Picture() { return m_Picture; }
  bool HasPicture() const { return m_HavePicture; }
  PLSize Full() const { return m_Full; }
  const PictureFacts& Facts() const { return m_Facts; }
  bool Sharp() const { return m_HavePicture && m_State == State::Idle; }
  // Whether the next picture in the direction of travel waits decoded.
  bool NextReadAhead() const;
  // The decode each display mode needs at this screen.
  std::optional<PLReduceWish> WishFor(int mode) const;

signals:
  void PictureReady();
  void PictureFailed(const QString& message);

private:
  const std::string* PathAt(int index) const;
  const std::string* NextPath() const;
  PLReduceWish QuickWish() const;
  std::optional<PLReduceWish> NeededWish() const;
  bool SharpEnough(const std::optional<PLReduceWish>& wish) const;
  void RequestSharpIfNeeded();
  bool AwaitQuick(const std::string& path);
  bool TakeStandIn(const std::string& path);
  void TakeAwaitedQuick(const std::string& path, bool now);
  // Called by the loaders.
  void SharpArrived();
  void QuickAheadArrived();

  std::vector<std::string> m_Pictures;
  const int m_ShowPictureType;
  QSize m_Screen{1, 1};
  int m_Index = -1;
  int m_Direction = 1;
  State m_State = State::Idle;
  // The wish of the sharp decode awaited, in every state but Idle.
  std::optional<PLReduceWish> m_SharpWish;
  std::optional<ZoomView> m_Zoom;
  PLWinBmpEx m_Picture;
  PLSize m_Full;
  bool m_HavePicture = false;
  PictureFacts m_Facts;
  // Before the loaders: they go first, and their decodes' buffers are
  // given back after.
  KeepFreedBlocks m_KeepBlocks;
  ViewerLoader m_Loader;
  // The quick pictures read ahead while paging by hand, with stand-ins.
  ViewerLoader m_QuickAhead;
};
