/*
 * Checks four free functions over plain lists, each by a table of cases: rows after a move, a
 * stored list rearranged to a shown order, the removal of given paths, and rows put in an album's
 * order. The same path may stand twice in a list and a path may be unknown to the other list, so
 * the tables pin down what happens to each occurrence. Each loop puts the case's text into the
 * trace, so that a failure names its row.
 */
#include "catalogue/AlbumOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace AlbumOrder_test {

namespace {

// The result lists old row numbers in their new order, and the drop row counts in old rows too.
// With 6 rows, {4, 1} dropped before 3 gives 0 and 2, then 1 and 4 in ascending order, then 3 and
// 5.
TEST(MovedOrder, PutsTheMovingRowsTogetherBeforeTheDropRow)
{
  const struct {
    const char* what;
    int count;
    std::vector<int> moving;
    int before;
    std::vector<int> order;
  } cases[] = {
    {"one row to the front", 5, {3}, 0, {3, 0, 1, 2, 4}},
    {"one row to the end", 5, {1}, 5, {0, 2, 3, 4, 1}},
    {"one row one place on", 5, {1}, 3, {0, 2, 1, 3, 4}},
    {"one row onto itself", 5, {2}, 2, {0, 1, 2, 3, 4}},
    {"one row before its neighbour", 5, {2}, 3, {0, 1, 2, 3, 4}},
    {"scattered rows, given out of order", 6, {4, 1}, 3, {0, 2, 1, 4, 3, 5}},
    {"scattered rows to the front", 6, {5, 2, 3}, 0, {2, 3, 5, 0, 1, 4}},
    {"scattered rows to the end", 6, {0, 3}, 6, {1, 2, 4, 5, 0, 3}},
    {"dropped on a moving row", 6, {1, 2, 4}, 2, {0, 1, 2, 4, 3, 5}},
    {"rows named twice or out of range", 4, {2, 2, -1, 9}, 0, {2, 0, 1, 3}},
    {"drop place out of range", 4, {0}, 99, {1, 2, 3, 0}},
    {"nothing moving", 3, {}, 1, {0, 1, 2}},
    {"an empty list", 0, {0}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MovedOrder(c.count, c.moving, c.before), c.order);
  }
}

// Shown pictures take the places shown ones held: "gone" keeps place 1 while c, b, a fill places
// 0, 2 and 3.
TEST(InShownOrder, RearrangesTheShownPicturesAndLeavesTheMissingOnesInPlace)
{
  const struct {
    const char* what;
    std::vector<std::string> stored, shown, result;
  } cases[] = {
    {"all shown", {"a", "b", "c"}, {"c", "a", "b"}, {"c", "a", "b"}},
    {"a missing one between", {"a", "gone", "b", "c"}, {"c", "b", "a"}, {"c", "gone", "b", "a"}},
    {"missing ones at both ends", {"x", "a", "b", "y"}, {"b", "a"}, {"x", "b", "a", "y"}},
    {"a picture listed twice", {"a", "b", "a", "c"}, {"a", "c", "b", "a"}, {"a", "c", "b", "a"}},
    {"a shown path the album lacks", {"a", "b"}, {"b", "new", "a"}, {"b", "a"}},
    {"nothing shown", {"a", "b"}, {}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InShownOrder(c.stored, c.shown), c.result);
  }
}

// Taking one "a" from {a, b, a} removes the first and leaves {b, a}.
TEST(Without, RemovesOneOccurrencePerPathGiven)
{
  const struct {
    const char* what;
    std::vector<std::string> stored, removed, result;
  } cases[] = {
    {"several", {"a", "b", "c", "d"}, {"d", "b"}, {"a", "c"}},
    {"every one", {"a", "b"}, {"a", "b"}, {}},
    {"one of two occurrences", {"a", "b", "a"}, {"a"}, {"b", "a"}},
    {"both occurrences", {"a", "b", "a"}, {"a", "a"}, {"b"}},
    {"a path the album lacks", {"a", "b"}, {"z"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Without(c.stored, c.removed), c.result);
  }
}

// Repeated paths pair off in turn: rows {a, b, a} against album {a, a, b} give 0, 2, 1.
TEST(RowsInAlbumOrder, OrdersTheRowsAsTheAlbumListsThem)
{
  const struct {
    const char* what;
    std::vector<std::string> rows, album;
    std::vector<int> order;
  } cases[] = {
    {"reversed", {"a", "b", "c"}, {"c", "b", "a"}, {2, 1, 0}},
    {"the album holds missing ones too", {"a", "b", "c"}, {"x", "b", "y", "c", "a"}, {1, 2, 0}},
    {"a picture listed twice", {"a", "b", "a"}, {"a", "a", "b"}, {0, 2, 1}},
    {"rows the album lacks go last in their order", {"z", "a", "y"}, {"a"}, {1, 0, 2}},
    {"no rows", {}, {"a"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RowsInAlbumOrder(c.rows, c.album), c.order);
  }
}

}  // namespace

}  // namespace AlbumOrder_test
