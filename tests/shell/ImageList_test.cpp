// The image list behind the thumbnails and the tool buttons.
#include "shell/ImageList.h"

#include <QImage>

#include <iterator>

#include <gtest/gtest.h>

namespace ImageList_test {

TEST(ImageListTest, AddsCopiesAtTheListSizeAndIndexesThemInOrder)
{
  TImageList list;
  list.SetSize(92, 92);
  // One image of exactly the list's size, one smaller, and one wider but lower. Whatever the size
  // given, the list must hand back 92 by 92 with the image's colour at the centre.
  const struct {
    QSize size;
    QColor colour;
  } cases[] = {{{92, 92}, Qt::red}, {{32, 32}, Qt::green}, {{200, 50}, Qt::blue}};
  for (int i = 0; i < int(std::size(cases)); ++i) {
    QImage image(cases[i].size, QImage::Format_RGB32);
    image.fill(cases[i].colour);
    EXPECT_EQ(list.Add(image), i);
    image.fill(Qt::black);  // the list keeps its own copy
  }
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const QImage kept = list.Image(i).toImage();
    EXPECT_EQ(kept.size(), QSize(92, 92));
    EXPECT_EQ(kept.pixelColor(46, 46), cases[i].colour) << i;
  }
  // An index just outside either end yields a null pixmap, so callers can test the result instead
  // of the range.
  EXPECT_TRUE(list.Image(-1).isNull());
  EXPECT_TRUE(list.Image(3).isNull());

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  QImage one(92, 92, QImage::Format_RGB32);
  one.fill(Qt::white);
  EXPECT_EQ(list.Add(one), 0) << "indexes start again after a clear";

  // Images are held at the list's size, so those added before a change of size are dropped and
  // must be added again.
  list.SetSize(16, 16);
  EXPECT_EQ(list.Count(), 0) << "a new size empties the list";
  EXPECT_EQ(list.Size(), QSize(16, 16));
}

}  // namespace ImageList_test
