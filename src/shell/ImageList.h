// A list of same-sized pictures addressed by index, as list items and tool
// buttons refer to their images. Images are copied in; UI thread only.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QVector>

class QImage;

class TImageList {
public:
  // Sets the size of every image; the list is emptied.
  void SetSize(int width, int height);
  QSize Size() const { return m_Size; }

  // Adds a copy of the image, scaled to the list's size when it differs;
  // returns its index, which may be one released before.
  int Add(const QImage& image);
  // Lets go of an image; its index is given to a later Add. The other
  // images keep their indexes.
  void Release(int index);
  void Clear()
  {
    m_Images.clear();
    m_Icons.clear();
    m_Free.clear();
  }
  // The images held.
  int Count() const { return int(m_Images.size() - m_Free.size()); }
  // The image at the index; a null pixmap for an index outside the list.
  QPixmap Image(int index) const;
  // The same as an icon, one shared by every item that shows it: an item
  // list of a large album then holds one icon, not one per item.
  QIcon Icon(int index) const;

private:
  QSize m_Size{16, 16};
  QVector<QPixmap> m_Images;
  QVector<QIcon> m_Icons;
  QVector<int> m_Free;
};
