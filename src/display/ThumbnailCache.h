// The desktop's shared thumbnail cache, the one file managers and viewers
// use: <folder>/normal (128 pixels) and <folder>/large (256 pixels), one PNG
// per picture named after the MD5 of the picture's file URI, carrying the
// URI and the file's modification time in tEXt chunks. A thumbnail is good
// while both still match the file; a picture that cannot be decoded is
// recorded under fail/fotavo-<version>/ so that it is not tried again until
// its file changes. Thumbnails other programs made are used as they are.
//
// No windows: every call may run on any thread, several at once. Writes go
// to a temporary name in the same folder and are renamed into place, so a
// reader sees a whole thumbnail or none, whoever else writes the same one.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"
#include "platform/Files.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class ThumbnailFlavour { Normal, Large };

// The longest side of a thumbnail of that flavour: 128 or 256.
int ThumbnailFlavourSize(ThumbnailFlavour flavour);

// The picture's file:// URI, escaped as RFC 2396 asks (the bytes of the path
// taken as the system's file name encoding).
std::string ThumbnailUri(const std::string& path);
// The file name of its thumbnail: lower-case hex MD5 of the URI, ".png".
std::string ThumbnailFileName(const std::string& uri);

// A thumbnail is checked against the file's stamp as the standard keeps it:
// the modification time in whole seconds (Thumb::MTime) and the size.
std::int64_t ThumbnailMTime(const files::Stamp& stamp);

// The size a picture's file says it has, and the depth it decodes to (1, 8
// or 32), from its header alone; none when the header cannot be read that
// way. Used where a thumbnail another program made does not say.
struct PictureHeader {
  PLSize size;
  int depth = 0;
};
std::optional<PictureHeader> ReadPictureHeader(const std::string& path);

// The key under which the depth the picture decodes to is kept, after the
// standard's rule for keys of one program: Thumb::X-<program>::<key>.
extern const char* const ThumbnailDepthKey;

// The MIME type a thumbnail records for a picture of that format (as the
// desktop's shared MIME database names it); empty for none.
std::string_view ThumbnailMimeType(PLPictureFormat format);
// The format of the file's content, judged from its first bytes as the
// decoders judge it; Unknown when it cannot be read.
PLPictureFormat SniffFileFormat(const std::string& path);

class ThumbnailCache {
public:
  // folder: the cache's root with a trailing '/' (ThumbnailCacheFolder()).
  explicit ThumbnailCache(std::string folder);

  const std::string& Folder() const { return m_Folder; }
  std::string PathFor(const std::string& picture, ThumbnailFlavour flavour) const;
  std::string FailurePathFor(const std::string& picture) const;

  struct Entry {
    QImage image;          // upright; null when only the keys were asked for
    PLSize pictureSize;    // {0, 0} when the thumbnail does not say
    int depth = 0;         // 0 when the thumbnail does not say
    std::string mimeType;  // empty when the thumbnail does not say
    // A video's length in seconds (Thumb::Movie::Length); -1 when the
    // thumbnail does not say.
    std::int64_t movieLength = -1;
  };
  // The picture's thumbnail when there is one that matches the file's stamp
  // and fits its folder's size; with pixels false only its keys are read
  // (the pixels of a damaged one then go unnoticed until they are read).
  std::optional<Entry> Find(const std::string& picture, ThumbnailFlavour flavour, const files::Stamp& stamp,
                            bool pixels) const;
  // Writes the thumbnail (at most the flavour's size, upright) with the
  // picture's size, depth and MIME type (none when empty), and a video's
  // length in seconds (none when negative); false when it cannot be
  // written, which costs only the next open's time.
  bool Store(const std::string& picture, ThumbnailFlavour flavour, const files::Stamp& stamp, const QImage& thumbnail,
             PLSize pictureSize, int depth, std::string_view mimeType = {}, std::int64_t movieLength = -1) const;

  // True when the picture was found undecodable and its file has not changed
  // since.
  bool Failed(const std::string& picture, const files::Stamp& stamp) const;
  bool StoreFailure(const std::string& picture, const files::Stamp& stamp) const;

private:
  bool Write(const std::string& folder, const std::string& file, const QImage& image, const std::string& uri,
             const files::Stamp& stamp, PLSize pictureSize, int depth, std::string_view mimeType,
             std::int64_t movieLength) const;

  std::string m_Folder;
};
