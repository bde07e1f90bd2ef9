#include "shell/ImageList.h"

#include <QImage>

void TImageList::SetSize(int width, int height)
{
  m_Size = QSize(width, height);
  m_Images.clear();
}

int TImageList::Add(const QImage& image)
{
  const QImage sized = image.size() == m_Size ? image : image.scaled(m_Size);
  m_Images.push_back(QPixmap::fromImage(sized));
  return int(m_Images.size()) - 1;
}

QPixmap TImageList::Image(int index) const
{
  if (index < 0 || index >= m_Images.size())
    return {};
  return m_Images[index];
}
