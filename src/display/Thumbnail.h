// The thumbnail rendering of the main window's list, kept in the display
// library so that the loader threads and the headless tools share it.
#pragma once

#include "display/DecodeJob.h"
#include "display/ThumbnailCache.h"
#include "display/planydec.h"
#include "display/plbmp.h"
#include "display/winbmpex.h"

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

constexpr int ThumbnailCellSize = 92;
constexpr int ThumbnailFitSize = 80;

// The system colours of the running style, taken by the caller on the UI
// thread: workers must not ask the style themselves.
struct ThumbnailColours {
  QRgb btnFace, btnHighlight, dkShadow3D, btnShadow;
};

// How far MakeThumbnail lets the decoder shrink: to no less than twice the
// thumbnail's size, so that the last factor of two or more is smoothed by the
// resampling.
extern const PLReduceWish ThumbnailReduceWish;

// The size ShrinkForThumbnail gives a picture of this size: fitted to
// ThumbnailFitSize square (see PLFitSize for the rounding).
PLSize ThumbnailPictureSize(PLSize picture);

// Resamples a picture in place to ThumbnailPictureSize, also when that is
// its own size. A 1- or 8-bit picture that fits keeps its colour table and
// its size; a larger one becomes 32 bits and is shrunk like any other.
// Throws PLTextException when memory runs out, leaving the picture as it was.
void ShrinkForThumbnail(PLBmp& picture);

// Makes cell a 92 x 92 RGB32 picture of a raised button face with the
// picture drawn centred at its natural size inside a one-pixel sunken frame.
// A picture larger than the cell is not scaled: its middle shows and the
// frames are covered or fall outside. Returns the result of the picture's
// DrawAt (nonzero when drawn).
int DrawThumbnailCell(QImage& cell, PLWinBmpEx& picture, const ThumbnailColours& colours);

// Marks a cell as an animation's: a small dark badge of three stacked
// frames in its bottom right corner, over the picture (its first frame).
void DrawAnimationMark(QImage& cell);

// What one loader makes of one file: the cell and the info text. The cell
// of an animation carries its mark.
struct Thumbnail {
  QImage cell;
  std::string info;
  // A video's length in milliseconds (-1 when unknown); for a picture, -2.
  std::int64_t videoDurationMs = NotVideo;
  // Where the picture lies in the cell; empty without a cell.
  QRect picture;

  static constexpr std::int64_t NotVideo = -2;
  bool IsVideo() const { return videoDurationMs != NotVideo; }
};

// Where DrawThumbnailCell puts a picture of that size.
QRect ThumbnailPictureRect(PLSize picture);

// A video's cell: its frame with a play mark in the middle and, at the
// bottom right of the picture, its length ("0:07"; none when unknown).
void DrawVideoMark(QImage& cell, const QRect& picture, std::int64_t durationMs);
// A motion photo's cell: a mark at the top left of the picture, rings
// around a dot, as phones show one.
void DrawMotionMark(QImage& cell, const QRect& picture);
// A video's info text: "视频 1920 x 1080 0:07" (the length left out when
// unknown).
std::string VideoInfoText(PLSize size, std::int64_t durationMs);

// The loader's whole work on one file: decode, the info text ("640 x 480 x
// 32 b " with its final blank: the width and height of the file's picture and
// the depth it decodes to), shrink, cell. A video's frame comes from the
// video helper (Video.h), its cell marked and its info text a video's.
// Throws PLTextException for a file it cannot read. Safe to call from
// several threads at once: each call owns its decoder and bitmaps.
Thumbnail MakeThumbnail(const std::filesystem::path& file, const ThumbnailColours& colours);

// The same through the shared thumbnail cache: a thumbnail there that still
// matches the file gives the info text from its keys (or, for one another
// program made without them, from the file's header) and, when cell is
// true, the cell, shrunk from it with the same filter; none is decoded then.
// Otherwise the file is decoded, its thumbnail of the flavour's size stored
// upright, and the cell made from that thumbnail, so that a cell looks the
// same at the first open and at every later one. A file that cannot be
// decoded is recorded as failed and not decoded again until it changes;
// those throw PLTextException as above. With cell false the result's cell
// is null. A video's thumbnail is its frame (Video.h), kept with its length;
// a video that could not be read because its helper was missing or too slow
// is not recorded as failed.
Thumbnail MakeThumbnail(const std::string& file, const ThumbnailColours& colours, const ThumbnailCache& cache,
                        ThumbnailFlavour flavour, bool cell);
// The decode a thumbnail of that flavour asks for: reduced to no less than
// twice its size.
DecodeRequest ThumbnailRequest(std::string file, ThumbnailFlavour flavour);
// MakeThumbnail for that request, decoded with its wish.
Thumbnail MakeThumbnail(const DecodeRequest& request, const ThumbnailColours& colours, const ThumbnailCache& cache,
                        ThumbnailFlavour flavour, bool cell);

// A stand-in for a picture whose thumbnail is not in the cache yet: the cell
// drawn from the preview a camera embeds in a JPEG's EXIF, read from the
// file's head in a fraction of the picture's decode, cut and shrunk as the
// picture would be. Nothing when the thumbnail is cached, or failed, or the
// file has no preview that covers the cell, or cannot be read. The cache is
// not written: its thumbnails come from the picture itself (MakeThumbnail).
std::optional<QImage> PreviewCell(const std::string& file, const ThumbnailColours& colours, const ThumbnailCache& cache,
                                  ThumbnailFlavour flavour);
