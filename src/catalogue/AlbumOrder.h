// The arithmetic of an album's order, apart from the file and the windows:
// what a move, a removal or a reordered list makes of the album's whole list.
// The main window's list shows only the pictures that exist, so its rows are
// a part of the album; a gesture on them must leave the others where they
// stand.
#pragma once

#include <string>
#include <vector>

// The rows of a list of count rows, in their new order, after the rows
// `moving` (given in any order, each once) are taken out and put back in
// their own order just before the row that stood at `before` (count: at the
// end; a row being moved: where the first moving row at or after it lands).
// The result lists every old row once.
std::vector<int> MovedOrder(int count, std::vector<int> moving, int before);

// The album's list with the shown pictures in their new order: the places
// the shown ones hold in stored (for each shown path the first occurrence not
// yet matched) are filled, in order, with shown; the rest stay in place.
// A shown path the album does not hold is left out.
std::vector<std::string> InShownOrder(const std::vector<std::string>& stored, const std::vector<std::string>& shown);

// The album's list without these pictures: one occurrence, the first, for
// each path given.
std::vector<std::string> Without(const std::vector<std::string>& stored, const std::vector<std::string>& removed);

// The order that puts the rows showing these paths as the album lists them:
// each row takes the place of the first occurrence of its path not yet
// taken; rows the album does not hold follow, in their order. As MovedOrder,
// the old rows in their new order.
std::vector<int> RowsInAlbumOrder(const std::vector<std::string>& rows, const std::vector<std::string>& album);
