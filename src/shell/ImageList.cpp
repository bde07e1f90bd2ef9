/*
 * Keeps pixmaps and their icons in two parallel vectors; a released slot is blanked and its index
 * remembered for reuse, so the others never shift.
 */
#include "shell/ImageList.h"

#include <QImage>

void TImageList::SetSize(int width, int height)
{
  m_Size = QSize(width, height);
  Clear();
}

int TImageList::Add(const QImage& image)
{
  // Scaling ignores the aspect ratio: in a 16x16 list a 32x16 image is squeezed to half its width.
  const QImage sized = image.size() == m_Size ? image : image.scaled(m_Size);
  if (!m_Free.isEmpty()) {
    const int index = m_Free.takeLast();
    m_Images[index] = QPixmap::fromImage(sized);
    m_Icons[index] = QIcon(m_Images[index]);
    return index;
  }
  m_Images.push_back(QPixmap::fromImage(sized));
  m_Icons.push_back(QIcon(m_Images.back()));
  return int(m_Images.size()) - 1;
}

void TImageList::Release(int index)
{
  // A blank slot is already free; listing it twice would hand one index to two later Adds.
  if (index < 0 || index >= m_Images.size() || m_Images[index].isNull())
    return;
  m_Images[index] = QPixmap();
  m_Icons[index] = QIcon();
  m_Free.push_back(index);
}

QPixmap TImageList::Image(int index) const
{
  if (index < 0 || index >= m_Images.size())
    return {};
  return m_Images[index];
}

QIcon TImageList::Icon(int index) const
{
  if (index < 0 || index >= m_Icons.size())
    return {};
  return m_Icons[index];
}
