// The frames of an animation, one after the other, as they show: each the
// whole canvas, 32 bits (B, G, R, A) with straight alpha, the format's own
// disposal and blending already applied. One implementation per format,
// each in a file of its own beside this one (GIF, APNG, animated WebP, AVIF
// image sequences, animated JPEG XL); OpenFrames picks one by the content,
// as the still decoders are picked.
//
// A source holds the file's bytes and, at most, the canvas and the one copy
// of it that a "restore to previous" needs: an animation of any number of
// frames is read one frame at a time, never all at once, and a loop starts
// again by reading the file from its first frame.
//
// A source is used by one thread at a time. Every failure throws
// PLTextException, with a message that names the format.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FrameSource {
public:
  virtual ~FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // The size of every frame, upright.
  PLSize Canvas() const { return m_Canvas; }
  // How many times the whole animation plays; 0 for ever. A GIF may say so
  // only after its first frame, so this is asked at the end of each loop.
  int Plays() const { return m_Plays; }

  // Makes frame the next frame of the loop (remade at the canvas's size
  // unless it has it already) and sets its delay as the file gives it, in
  // milliseconds. False at the end of the loop, frame untouched. Data that
  // is damaged half way throws; the frames before stay good.
  virtual bool Next(PLBmp& frame, int& delayMs) = 0;
  // Back to the start: the next frame is the first, on a cleared canvas.
  virtual void Rewind() = 0;

protected:
  FrameSource() = default;
  // Copies the canvas into frame, which keeps its buffer when it is of the
  // canvas's size already.
  static void CopyCanvas(const PLBmp& canvas, PLBmp& frame);

  PLSize m_Canvas;
  int m_Plays = 0;
};

// The delay a frame is shown for: a delay of 10 ms or less, which many
// files give meaning "as fast as you can", is shown for 100 ms, as browsers
// show it.
int ShownDelay(int delayMs);

// The animation in data, or null when it is not one (a still picture, an
// animated format holding a single frame, or a format that never moves).
// Throws PLTextException when the file says it is an animation and cannot
// be read as one.
std::unique_ptr<FrameSource> OpenFrames(std::vector<uint8_t> data);

// Whether the bytes are those of an animated format worth opening: GIF,
// PNG, WebP, AVIF or JPEG XL. Judged from the first bytes alone.
bool MayBeAnimation(const uint8_t* data, std::size_t size);

// Whether the file is an animation, judged cheaply for the list's mark: a
// PNG's acTL before its data, a WebP's animation flag, an AVIF's sequence
// brand, a JPEG XL header's animation, a GIF's second picture (read up to
// it, skipping the first one's data unread). False for a file that cannot
// be read.
bool IsAnimationFile(const std::string& path);

// One implementation per format; each returns null for a file of its
// format that is not animated.
std::unique_ptr<FrameSource> OpenGifFrames(std::vector<uint8_t> data);
std::unique_ptr<FrameSource> OpenApngFrames(std::vector<uint8_t> data);
std::unique_ptr<FrameSource> OpenWebpFrames(std::vector<uint8_t> data);
std::unique_ptr<FrameSource> OpenAvifFrames(std::vector<uint8_t> data);
std::unique_ptr<FrameSource> OpenJxlFrames(std::vector<uint8_t> data);
