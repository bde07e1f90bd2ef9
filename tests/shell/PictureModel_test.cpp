// The thumbnail list's model: rows known by keys that survive removals,
// what the view is told for each role, and the signals it relies on.
#include "shell/PictureModel.h"

#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace PictureModel_test {

// Drives TPictureModel with no view attached and reads it back through its own calls, through
// QModelIndex::data and through signal spies. The tests build a model on the fixture's image list,
// append paths with the placeholder cell, then change rows or ask about them. Keys within a batch
// are consecutive, so a test names a row as the key Append returned plus an offset and checks
// where RowOf finds it later. Cells of one flat colour let a single pixel tell which image a row
// is drawn with.
QImage Filled(QColor colour)
{
  QImage image(92, 92, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

class PictureModelTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The cell size equals that of the images from Filled, and it is set before the first Add.
    m_Cells.SetSize(92, 92);
    m_Placeholder = m_Cells.Add(Filled(Qt::gray));
  }

  // Models are built on this list as locals of the test bodies, so the list outlives them.
  TImageList m_Cells;
  int m_Placeholder = 0;
};

TEST_F(PictureModelTest, RowsAreFoundByKeyAfterRemovalsAndGoneOnesAreNot)
{
  TPictureModel model(m_Cells);
  const std::uint64_t first = model.Append({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, m_Placeholder);
  const std::uint64_t fourth = model.Append({"/p/d.jpg", "/p/e.jpg"}, m_Placeholder);
  ASSERT_EQ(model.Count(), 5);
  // The first batch took first to first + 2, so the next key is first + 3.
  EXPECT_EQ(fourth, first + 3) << "keys go on rising across appends";
  const std::uint64_t keyOfC = model.Key(2);
  const std::uint64_t keyOfB = model.Key(1);

  model.RemoveRow(1);
  // With row 1 gone the rows are a, c, d, e. The removed key gives -1, later rows move up by one,
  // and fourth + 2 was never handed out, so it gives -1 too.
  const struct {
    std::uint64_t key;
    int row;
  } cases[] = {{first, 0}, {keyOfB, -1}, {keyOfC, 1}, {fourth, 2}, {fourth + 1, 3}, {fourth + 2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(model.RowOf(c.key), c.row);
  }
  EXPECT_EQ(model.Paths(), (std::vector<std::string>{"/p/a.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}));

  // A refill's rows never take the keys of the rows before it.
  model.Clear();
  EXPECT_EQ(model.Count(), 0);
  EXPECT_EQ(model.RowOf(first), -1);
  const std::uint64_t refilled = model.Append({"/p/a.jpg"}, m_Placeholder);
  // fourth + 1 was the last key given before Clear, so a key kept from the old rows cannot name a
  // new one.
  EXPECT_GT(refilled, fourth + 1);
  EXPECT_EQ(model.RowOf(first), -1);
  EXPECT_EQ(model.RowOf(refilled), 0);
}

TEST_F(PictureModelTest, TheViewIsGivenTheNameTheCellTheTipAndThePath)
{
  TPictureModel model(m_Cells);
  // One path has folders and non-ASCII letters, the other no slash at all: the name shown is what
  // follows the last slash, or the whole path.
  model.Append({"/photos/假期/海边.jpg", "bare.png"}, m_Placeholder);
  const int thumbnail = m_Cells.Add(Filled(Qt::red));
  // Only row 0 gets the red cell; row 1 stays on the grey placeholder, which the centre pixels
  // tell apart below.
  model.SetCell(0, thumbnail);
  model.SetInfo(0, "640 x 480 x 24 b ");

  const QModelIndex beach = model.index(0);
  const QModelIndex bare = model.index(1);
  EXPECT_EQ(beach.data(Qt::DisplayRole).toString(), QStringLiteral("海边.jpg"));
  EXPECT_EQ(bare.data(Qt::DisplayRole).toString(), QStringLiteral("bare.png"));
  EXPECT_EQ(beach.data(TPictureModel::PathRole).toString(), QStringLiteral("/photos/假期/海边.jpg"));
  EXPECT_EQ(beach.data(Qt::ToolTipRole).toString(), QStringLiteral("640 x 480 x 24 b "));
  EXPECT_FALSE(bare.data(Qt::ToolTipRole).isValid()) << "no tip before the thumbnail has arrived";

  const auto centre = [](const QModelIndex& index) {
    return qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).pixmap(92, 92).toImage().pixelColor(46, 46);
  };
  EXPECT_EQ(centre(beach), QColor(Qt::red));
  EXPECT_EQ(centre(bare), QColor(Qt::gray));
  // Row 2 is one past the end.
  EXPECT_FALSE(model.index(2).data(Qt::DisplayRole).isValid());
}

TEST_F(PictureModelTest, TheViewHearsOfEachChange)
{
  TPictureModel model(m_Cells);
  // The spies are attached before the first Append, since a spy records only what is emitted after
  // it is made.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  model.Append({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, m_Placeholder);
  model.Append({}, m_Placeholder);
  ASSERT_EQ(inserted.size(), 1) << "one notice for a batch, none for nothing";
  // The arguments of rowsInserted are parent, first and last, with last inclusive: three rows in
  // an empty model are 0 to 2.
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 2);

  model.SetCell(2, m_Cells.Add(Filled(Qt::blue)));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
  // The role list keeps the notice to the picture, so a view need not ask again for name or tip.
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});

  model.RemoveRow(0);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 0);
  model.Clear();
  EXPECT_EQ(reset.size(), 1);
}

TEST_F(PictureModelTest, ArrangedAndRemovedRowsAreFoundByKeyAndTheSelectionFollowsThem)
{
  TPictureModel model(m_Cells);
  const std::uint64_t first = model.Append({"/p/a", "/p/b", "/p/c", "/p/d", "/p/e", "/p/f"}, m_Placeholder);
  QItemSelectionModel selection(&model);
  // Rows b and e are selected and e is made current; NoUpdate moves the current index without
  // touching the selection.
  selection.select(model.index(1), QItemSelectionModel::Select);
  selection.select(model.index(4), QItemSelectionModel::Select);
  selection.setCurrentIndex(model.index(4), QItemSelectionModel::NoUpdate);
  QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

  // Entry i is the old row that goes to new row i: 4 comes first, so e leads, then b, a, c, d, f.
  // Read the other way round, the list would put c first.
  model.Arrange({4, 1, 0, 2, 3, 5});
  EXPECT_EQ(layouts.count(), 1);
  EXPECT_EQ(model.Paths(), (std::vector<std::string>{"/p/e", "/p/b", "/p/a", "/p/c", "/p/d", "/p/f"}));
  for (int row = 0; row < model.Count(); ++row)
    EXPECT_EQ(model.RowOf(model.Key(row)), row);
  EXPECT_EQ(model.RowOf(first + 4), 0);
  EXPECT_EQ(model.RowOf(first), 2);
  // The order of selectedIndexes is not promised, so the rows are sorted before they are compared.
  QModelIndexList selected = selection.selectedIndexes();
  std::vector<int> rows;
  for (const QModelIndex& index : selected)
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));
  EXPECT_EQ(selection.currentIndex().row(), 0);

  // An order that does not name every row once changes nothing.
  for (const std::vector<int>& bad : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 0, 1, 2, 3, 4}})
    model.Arrange(bad);
  // The first list is too short; the second has the right length of six but names row 0 twice and
  // row 5 never.
  EXPECT_EQ(layouts.count(), 1);

  // Scattered rows go in one change of the layout; a selection on a row
  // kept follows it, one on a row gone goes.
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  selection.clear();
  selection.select(model.index(2), QItemSelectionModel::Select);
  selection.select(model.index(3), QItemSelectionModel::Select);
  // The rows stand as e, b, a, c, d, f, so f, e, b and c go, given in no order. Selected a moves
  // from row 2 to 0, while the selection on c is dropped.
  model.RemoveRows({5, 0, 1, 3});
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(layouts.count(), 2);
  ASSERT_EQ(selection.selectedIndexes().size(), 1);
  EXPECT_EQ(selection.selectedIndexes().front().row(), 0);
  EXPECT_EQ(model.Paths(), (std::vector<std::string>{"/p/a", "/p/d"}));
  EXPECT_EQ(model.RowOf(first), 0);
  EXPECT_EQ(model.RowOf(first + 3), 1);
  for (const std::uint64_t gone : {first + 1, first + 2, first + 4, first + 5})
    EXPECT_EQ(model.RowOf(gone), -1) << gone;

  // One run: the view hears of those rows alone.
  model.Append({"/p/x", "/p/y"}, m_Placeholder);
  // The rows are a, d, x, y; d and x are neighbours, so a single rowsRemoved covers both and y
  // lands on row 1.
  model.RemoveRows({1, 2});
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(model.Paths(), (std::vector<std::string>{"/p/a", "/p/y"}));
  EXPECT_EQ(model.RowOf(model.Key(1)), 1);
}

TEST_F(PictureModelTest, ADragCarriesTheKeysOfItsRowsAndNothingElseReadsAsOne)
{
  TPictureModel model(m_Cells);
  const std::uint64_t first = model.Append({"/p/a", "/p/b", "/p/c"}, m_Placeholder);
  EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsDragEnabled);
  // The caller owns what mimeData returns. The indexes are passed as 2 then 0, and the keys must
  // come back in that order, not by row.
  std::unique_ptr<QMimeData> data(model.mimeData({model.index(2), model.index(0)}));
  EXPECT_EQ(TPictureModel::DraggedKeys(data.get()), (std::vector<std::uint64_t>{first + 2, first}));
  QMimeData files;
  // A drag of files has mime data but no keys, and reads as empty just as a null pointer does.
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/p/x.jpg"))});
  EXPECT_TRUE(TPictureModel::DraggedKeys(&files).empty());
  EXPECT_TRUE(TPictureModel::DraggedKeys(nullptr).empty());
}

TEST_F(PictureModelTest, MetadataIsNullUntilSetAndAnEditReachesEveryRowOfItsPicturesInOneNoticePerRun)
{
  TPictureModel model(m_Cells);
  // /p/a stands at rows 0 and 2, so one edit by path has to reach both.
  model.Append({"/p/a", "/p/b", "/p/a", "/p/c", "/p/d"}, m_Placeholder);
  for (int row = 0; row < model.Count(); ++row) {
    EXPECT_EQ(model.Metadata(row), nullptr);
    EXPECT_EQ(model.index(row).data(TPictureModel::MetadataRole).value<metadata::SharedMetadata>(), nullptr);
  }
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  auto read = std::make_shared<metadata::PhotoMetadata>();
  read->rating = 2;
  model.SetMetadata(3, read);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{TPictureModel::MetadataRole});
  // Shared pointers compare by address, so this asks for the very object that was set, not an
  // equal copy.
  EXPECT_EQ(model.index(3).data(TPictureModel::MetadataRole).value<metadata::SharedMetadata>(), read);
  EXPECT_EQ(model.Data(3).Metadata, read);

  // Rows 0 to 3 show /p/a or /p/b or /p/c: runs [0, 3], nothing of row 4.
  changed.clear();
  auto edited = std::make_shared<metadata::PhotoMetadata>();
  edited->rating = 5;
  auto other = std::make_shared<metadata::PhotoMetadata>();
  other->caption = "other";
  // This form goes by path. It replaces what row 3 held, leaves row 4 null, and /p/gone matches no
  // row and adds no notice.
  model.SetMetadata({{"/p/a", edited}, {"/p/b", other}, {"/p/c", edited}, {"/p/gone", other}});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
  const metadata::SharedMetadata expected[] = {edited, other, edited, edited, nullptr};
  for (int row = 0; row < model.Count(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model.Metadata(row), expected[row]);
  }

  // Two runs, two notices.
  changed.clear();
  model.SetMetadata({{"/p/a", other}});
  // Row 1 lies between the two matches and is unchanged, so the notices are 0 to 0 and 2 to 2
  // rather than one range over all three.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 0);
  EXPECT_EQ(changed[1][0].toModelIndex().row(), 2);
  EXPECT_EQ(changed[1][1].toModelIndex().row(), 2);
  EXPECT_EQ(model.Metadata(1), other);
}

}  // namespace PictureModel_test
