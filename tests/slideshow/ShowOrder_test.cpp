// The slide show's order, round by round, and the choice of each change's
// effect, without a window.
#include "slideshow/ShowOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace ShowOrder_test {

namespace {

// The pictures a show goes through, position by position, as the viewer
// moves on: Enter at each next position.
std::vector<int> Walk(ShowOrder& order, int steps)
{
  std::vector<int> seen;
  int position = order.Start();
  // Two ways to stop: a show that ends runs past the listed positions, while one that starts again
  // is brought back to the front by Enter and is stopped only by the step count.
  for (int i = 0; i < steps && position < int(order.Listed().size()); ++i) {
    // Enter may answer with another position and change the list, so its result replaces the
    // position and the list is read afresh afterwards. With three shuffled pictures, entering 3
    // gives 0.
    position = order.Enter(position);
    seen.push_back(order.Listed()[std::size_t(position)]);
    ++position;
  }
  return seen;
}

bool EachOnce(std::vector<int> round, int count)
{
  // Sorting the by-value copy leaves the caller's round alone. A full round becomes 0, 1, 2 and so
  // on: {2, 0, 1} passes, {0, 0, 2} fails at index 1.
  std::sort(round.begin(), round.end());
  for (int i = 0; i < count; ++i)
    if (round[std::size_t(i)] != i)
      return false;
  // Catches surplus entries the loop does not look at, such as {0, 1, 2, 2} for a count of 3.
  return int(round.size()) == count;
}

TEST(ShowOrder, TheAlbumsOrderFromTheStartPicture)
{
  struct Case {
    bool again;
    int first;
    std::vector<int> seen;  // 9 steps over 4 pictures
  };
  // Without starting again, a start at 2 shows only 2 and 3; the earlier pictures are not made up
  // for. Starting again wraps to 0 after 3. A start of 9 lies beyond the four pictures and shows
  // nothing.
  const Case cases[] = {
    {false, 0, {0, 1, 2, 3}},
    {false, 2, {2, 3}},
    {true, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0}},
    {true, 2, {2, 3, 0, 1, 2, 3, 0, 1, 2}},
    {false, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "again " << c.again << " first " << c.first);
    ShowOrder order(4, false, c.again, c.first, 1);
    EXPECT_EQ(Walk(order, 9), c.seen);
  }
}

TEST(ShowOrder, ShuffledRoundsShowEachPictureOnceInANewOrder)
{
  constexpr int Count = 50;
  // The first picture, one from the middle and the last, as each must lead the first round without
  // being repeated or lost in it.
  for (const int first : {0, 17, 49}) {
    SCOPED_TRACE(first);
    ShowOrder order(Count, true, true, first, 1234);
    const std::vector<int> seen = Walk(order, 4 * Count);
    ASSERT_EQ(int(seen.size()), 4 * Count);
    EXPECT_EQ(seen.front(), first) << "the chosen picture leads";
    // A set keeps equal rounds once, so its size reaches 4 only if all four orders differ.
    std::set<std::vector<int>> rounds;
    for (int r = 0; r < 4; ++r) {
      const std::vector<int> round(seen.begin() + r * Count, seen.begin() + (r + 1) * Count);
      EXPECT_TRUE(EachOnce(round, Count)) << "round " << r;
      rounds.insert(round);
      if (r > 0) {
        // Looks across the seam between rounds: for round 1, entry 50 against entry 49. Checking
        // each round by itself would miss a repeat there.
        EXPECT_NE(round.front(), seen[std::size_t(r * Count - 1)]) << "no picture twice running at round " << r;
      }
    }
    EXPECT_EQ(rounds.size(), 4u) << "each round a new order";
    std::vector<int> album(Count);
    for (int i = 0; i < Count; ++i)
      album[std::size_t(i)] = i;
    // This matters for a start at 0; with 17 or 49 leading, the first round differs from the
    // album's order anyway.
    EXPECT_NE(std::vector<int>(seen.begin(), seen.begin() + Count), album) << "shuffled, not the album's";
  }
}

TEST(ShowOrder, AShuffledShowWithoutStartingAgainEndsAfterOneRound)
{
  // Starting at picture 5 still shows all 30, unlike the album's order, which drops what lies
  // before the start. The walk asks for 100 steps, so the end is the show's own.
  ShowOrder order(30, true, false, 5, 7);
  const std::vector<int> seen = Walk(order, 100);
  EXPECT_TRUE(EachOnce(seen, 30));
  EXPECT_EQ(order.Listed().size(), 30u);
}

TEST(ShowOrder, TheNextRoundIsListedBeforeItBegins)
{
  ShowOrder order(3, true, true, 0, 99);
  ASSERT_EQ(order.Listed().size(), 6u) << "the next round's first can be read ahead";
  // Copied before Enter(3), which moves this second round to the front of the list; the last check
  // compares against the copy.
  const std::vector<int> next(order.Listed().begin() + 3, order.Listed().end());
  EXPECT_EQ(order.Enter(2), 2) << "inside the round nothing moves";
  EXPECT_EQ(order.Enter(3), 0);
  EXPECT_EQ(std::vector<int>(order.Listed().begin(), order.Listed().begin() + 3), next);
}

TEST(ShowOrder, SmallAlbums)
{
  for (const bool shuffled : {false, true}) {
    // Starting again with no pictures must neither hang nor move: position 0 stays 0.
    ShowOrder empty(0, shuffled, true, 0, 1);
    EXPECT_TRUE(empty.Listed().empty());
    EXPECT_EQ(empty.Enter(0), 0);
    // A single picture has to follow itself, so the rule against showing one twice running gives
    // way here.
    ShowOrder one(1, shuffled, true, 0, 1);
    EXPECT_EQ(Walk(one, 3), (std::vector<int>{0, 0, 0}));
  }
}

TEST(PickTransition, EachChoiceGivesItsEffects)
{
  struct Case {
    const char* what;
    TransitionChoice choice;
    int one;
    std::uint32_t set;
    bool pagingTransitions;
    bool paging;
    std::set<int> effects;  // empty: always a cut
  };
  std::set<int> all;
  for (int i = 0; i < TransitionCount; ++i)
    all.insert(i);
  // The set 0x8011 has bits 0, 4 and 15 on, hence those three effects. The last three rows show
  // that switching off paging transitions affects paging only and leaves the running show its
  // effect.
  const Case cases[] = {
    {"all at random", TransitionChoice::AllRandom, 0, AllTransitions, true, false, all},
    {"one", TransitionChoice::One, 11, AllTransitions, true, false, {11}},
    {"a set", TransitionChoice::ChosenSet, 0, 0x8011, true, false, {0, 4, 15}},
    {"an empty set", TransitionChoice::ChosenSet, 0, 0, true, false, {}},
    {"none", TransitionChoice::None, 3, AllTransitions, true, false, {}},
    {"paging with transitions", TransitionChoice::One, 7, AllTransitions, true, true, {7}},
    {"paging without transitions", TransitionChoice::AllRandom, 0, AllTransitions, false, true, {}},
    {"the show keeps them when paging has none", TransitionChoice::One, 2, AllTransitions, false, false, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlideShowSettings settings;
    settings.transitions = c.choice;
    settings.oneTransition = c.one;
    settings.transitionSet = c.set;
    settings.pagingTransitions = c.pagingTransitions;
    std::set<int> picked;
    bool cut = false;
    for (std::uint32_t random = 0; random < 64; ++random) {
      // The product wraps at 32 bits, which scatters the small numbers 0 to 63 over the whole
      // range: 2 becomes 1013904226. Each allowed effect can then turn up within 64 tries.
      const std::optional<int> effect = PickTransition(settings, c.paging, random * 2654435761u);
      if (effect)
        picked.insert(*effect);
      else
        cut = true;
    }
    // Equality works both ways: no effect outside the choice was picked, and none inside it was
    // left out.
    EXPECT_EQ(picked, c.effects);
    EXPECT_EQ(cut, c.effects.empty()) << "a cut only when no effect is chosen";
  }
}

}  // namespace

}  // namespace ShowOrder_test
