// The picture control: one picture file shrunk to fit and centred, or
// "没有图片" on the control's brush when it holds none. The add-pictures
// dialog previews with it. An animation loaded from a file plays: its
// frames (AnimationPlayer) take the picture's place as they are due.
#pragma once

#include "display/AnimationPlayer.h"
#include "display/PicturePrefetch.h"
#include "display/planydec.h"
#include "display/winbmpex.h"

#include <QBrush>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>

class TImageEx : public QWidget {
  Q_OBJECT
public:
  explicit TImageEx(QWidget* owner = nullptr);

  // The longest name part kept, in bytes of its UTF-8 form.
  static constexpr int MaxFileNameBytes = 24;

  // Decodes the file and shows it; an empty path does nothing. A picture
  // that cannot be decoded throws PLTextException and changes nothing the
  // control shows or reports. Only as much of the picture is decoded as the
  // control can show, so that stepping through a folder of camera photos
  // previews each at once. next names the file likely to be asked for after
  // this one: it is decoded in the background meanwhile, so that it then
  // shows at once.
  void LoadFromFile(const QString& path, const QString& next = QString());
  void LoadFromMemory(const std::uint8_t* data, std::size_t size);
  void ClearPicture();

  bool HasPicture() const { return m_HasPicture; }
  // "800 x 600 x 32b": the file's full size and the depth it decoded to;
  // empty without a picture.
  QString GetPictureInfo() const;

  QString FileName() const { return m_FileName; }
  // Keeps the part behind the last "/", "\" or ":", cut to its first
  // MaxFileNameBytes bytes without splitting a character.
  void SetFileName(const QString& name);

  const QBrush& Brush() const { return m_Brush; }
  void SetBrush(const QBrush& brush);

  // The player of the file shown, when it is an animation.
  const AnimationPlayer& Animation() const { return m_Animation; }

  // Where the picture is drawn in the control: shrunk to fit with a factor
  // held in single precision, never enlarged, centred. Empty without a picture.
  QRect PictureRect() const;

signals:
  void OnPictureChange(TImageEx* sender);
  void OnDblClick(TImageEx* sender);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  void PictureChange();
  void StyleChanged();
  // The decoder may stop at 1/2, 1/4 or 1/8 of a JPEG while keeping enough
  // for the control's size.
  PLReduceWish PreviewWish() const;

  PicturePrefetch m_Prefetch;
  AnimationPlayer m_Animation;
  PLWinBmpEx m_Bitmap;
  // The picture's own size; the bitmap may have been decoded smaller.
  PLSize m_PictureSize;
  bool m_HasPicture = false;
  QString m_FileName;
  QBrush m_Brush;
};
