/*
 * Works out new orders for a list of rows or paths, purely in memory and without changing the
 * caller's lists. The functions that match paths share one scheme: PlacesOf gives each path a
 * stack of its places, and every match pops one. A path listed twice is therefore matched twice,
 * front occurrence first, and a path with no place left counts as not found.
 */
#include "catalogue/AlbumOrder.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace {

// Each path's places in the list, first place last, to be taken one by one.
std::unordered_map<std::string, std::vector<std::size_t>> PlacesOf(const std::vector<std::string>& list)
{
  std::unordered_map<std::string, std::vector<std::size_t>> places;
  for (std::size_t k = list.size(); k-- > 0;)
    places[list[k]].push_back(k);
  return places;
}

}  // namespace

std::vector<int> MovedOrder(int count, std::vector<int> moving, int before)
{
  std::sort(moving.begin(), moving.end());
  moving.erase(std::unique(moving.begin(), moving.end()), moving.end());
  // Rows outside 0 to count - 1 must go before the loop below, which uses each remaining one as an
  // index into moved.
  moving.erase(std::remove_if(moving.begin(), moving.end(), [&](int row) { return row < 0 || row >= count; }),
               moving.end());
  std::vector<bool> moved(std::size_t(std::max(count, 0)), false);
  for (const int row : moving)
    moved[std::size_t(row)] = true;
  before = std::clamp(before, 0, std::max(count, 0));

  // With count 5, moving {3, 1} and before 2, the three steps add 0, then 1 and 3, then 2 and 4.
  std::vector<int> order;
  order.reserve(moved.size());
  for (int row = 0; row < before; ++row)
    if (!moved[std::size_t(row)])
      order.push_back(row);
  order.insert(order.end(), moving.begin(), moving.end());
  for (int row = before; row < count; ++row)
    if (!moved[std::size_t(row)])
      order.push_back(row);
  return order;
}

std::vector<std::string> InShownOrder(const std::vector<std::string>& stored, const std::vector<std::string>& shown)
{
  auto places = PlacesOf(stored);
  std::vector<std::size_t> taken;
  std::vector<const std::string*> placed;
  taken.reserve(shown.size());
  placed.reserve(shown.size());
  for (const std::string& path : shown) {
    const auto found = places.find(path);
    if (found == places.end() || found->second.empty())
      continue;
    taken.push_back(found->second.back());
    found->second.pop_back();
    placed.push_back(&path);
  }
  // Places were collected in shown's order; sorted, the lowest goes to the first matched path.
  // Stored A B C D with shown D A takes places 3 and 0, and gives D B C A.
  std::sort(taken.begin(), taken.end());
  std::vector<std::string> result = stored;
  for (std::size_t i = 0; i < taken.size(); ++i)
    result[taken[i]] = *placed[i];
  return result;
}

std::vector<std::string> Without(const std::vector<std::string>& stored, const std::vector<std::string>& removed)
{
  auto places = PlacesOf(stored);
  std::vector<bool> gone(stored.size(), false);
  for (const std::string& path : removed) {
    const auto found = places.find(path);
    if (found == places.end() || found->second.empty())
      continue;
    gone[found->second.back()] = true;
    found->second.pop_back();
  }
  std::vector<std::string> result;
  result.reserve(stored.size());
  for (std::size_t k = 0; k < stored.size(); ++k)
    if (!gone[k])
      result.push_back(stored[k]);
  return result;
}

std::vector<int> RowsInAlbumOrder(const std::vector<std::string>& rows, const std::vector<std::string>& album)
{
  auto places = PlacesOf(album);
  std::vector<std::pair<std::size_t, int>> placed;
  placed.reserve(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const auto found = places.find(rows[row]);
    // Past every real place and rising with the row, so unmatched rows sort last and keep their
    // order. Album A B with rows X B A gives places 2, 1, 0 and the order 2, 1, 0.
    std::size_t place = album.size() + row;
    if (found != places.end() && !found->second.empty()) {
      place = found->second.back();
      found->second.pop_back();
    }
    placed.emplace_back(place, int(row));
  }
  std::sort(placed.begin(), placed.end());
  std::vector<int> order;
  order.reserve(placed.size());
  for (const auto& [place, row] : placed)
    order.push_back(row);
  return order;
}
