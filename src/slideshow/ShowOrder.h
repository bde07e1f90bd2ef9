// The order of a slide show's pictures, round by round, and the effect of
// each change, as plain arithmetic: no window, no timer, the randomness
// handed in.
//
// A round shows every picture once: in the album's order, or shuffled, a new
// order for each round. When the show starts again after the last picture,
// the next round is drawn while the current one is still showing, so that
// its first picture can be read ahead like any other next one.
#pragma once

#include "platform/Settings.h"

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class ShowOrder {
public:
  // count pictures, shown from the album's picture first: in the album's
  // order the round runs on from there (the pictures before it come in the
  // next round, and a first past the end starts at the end); shuffled,
  // first leads the round and the rest follow in a random order.
  ShowOrder(int count, bool shuffled, bool again, int first, std::uint32_t seed);

  // The album's indexes of the pictures listed: this round, then, when the
  // show starts again, the next one.
  const std::vector<int>& Listed() const { return m_Listed; }
  // The position in Listed() of the first picture shown.
  int Start() const { return m_Start; }
  // Pictures in a round.
  int Count() const { return m_Count; }
  // Moves to position of Listed(); once it passes into the next round,
  // that round becomes the first listed and a new one is drawn after it.
  // Returns the position in the list as it is on return.
  int Enter(int position);

private:
  std::vector<int> NewRound(int avoidFirst);

  int m_Count;
  bool m_Shuffled;
  bool m_Again;
  int m_Start = 0;
  std::mt19937 m_Random;
  std::vector<int> m_Listed;
};

// The effect of one change, an index into the engine's effects, or none
// for a cut. random is any number drawn for the change.
std::optional<int> PickTransition(const SlideShowSettings& settings, bool paging, std::uint32_t random);
