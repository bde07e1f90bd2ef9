/*
 * Builds the list of album indexes a show walks through, and picks the effect for a change. With
 * repetition on, the list holds two rounds: the constructor draws both, and Enter drops the
 * finished one and appends another, so positions shift down by a round.
 */
#include "slideshow/ShowOrder.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

ShowOrder::ShowOrder(int count, bool shuffled, bool again, int first, std::uint32_t seed)
  : m_Count(std::max(count, 0)), m_Shuffled(shuffled), m_Again(again), m_Random(seed)
{
  m_Listed.resize(std::size_t(m_Count));
  std::iota(m_Listed.begin(), m_Listed.end(), 0);
  if (m_Shuffled && m_Count > 1) {
    std::shuffle(m_Listed.begin(), m_Listed.end(), m_Random);
    // Clamped, so the search finds it; swapping it to the front keeps the rest random.
    const int lead = std::clamp(first, 0, m_Count - 1);
    std::iter_swap(m_Listed.begin(), std::find(m_Listed.begin(), m_Listed.end(), lead));
  } else if (!m_Shuffled) {
    // Past the end stays past it: the end message.
    m_Start = std::max(first, 0);
  }
  if (m_Again) {
    const std::vector<int> next = NewRound(m_Listed.empty() ? -1 : m_Listed.back());
    m_Listed.insert(m_Listed.end(), next.begin(), next.end());
  }
}

std::vector<int> ShowOrder::NewRound(int avoidFirst)
{
  std::vector<int> round(static_cast<std::size_t>(m_Count));
  std::iota(round.begin(), round.end(), 0);
  // Also keeps the modulus below from being zero: the swap partner is drawn from 1 to m_Count - 1,
  // never the front itself.
  if (!m_Shuffled || m_Count < 2)
    return round;
  std::shuffle(round.begin(), round.end(), m_Random);
  // The same picture twice running, across the rounds' seam, would look
  // like a show that stuck.
  if (round.front() == avoidFirst)
    std::swap(round.front(), round[1 + m_Random() % std::uint32_t(m_Count - 1)]);
  return round;
}

int ShowOrder::Enter(int position)
{
  if (!m_Again || m_Count == 0 || position < m_Count)
    return position;
  // With 4 pictures, position 5 drops the first four entries and becomes 1. What remains is one
  // round, whose last picture the new round must not start with.
  m_Listed.erase(m_Listed.begin(), m_Listed.begin() + m_Count);
  const std::vector<int> next = NewRound(m_Listed.back());
  m_Listed.insert(m_Listed.end(), next.begin(), next.end());
  return position - m_Count;
}

std::optional<int> PickTransition(const SlideShowSettings& settings, bool paging, std::uint32_t random)
{
  if (paging && !settings.pagingTransitions)
    return std::nullopt;
  switch (settings.transitions) {
  case TransitionChoice::AllRandom:
    return int(random % TransitionCount);
  case TransitionChoice::One:
    return std::clamp(settings.oneTransition, 0, TransitionCount - 1);
  case TransitionChoice::ChosenSet: {
    // Bits beyond the known effects are dropped, so they cannot inflate the count below.
    const std::uint32_t set = settings.transitionSet & AllTransitions;
    if (set == 0)
      return std::nullopt;
    // The n-th effect of the set, counted from the lowest bit.
    int n = int(random % std::uint32_t(std::popcount(set)));
    // n falls only at set bits: for effects 1 and 3 with random 5, n starts at 1, effect 1 lowers
    // it to 0 and effect 3 is returned.
    for (int effect = 0; effect < TransitionCount; ++effect)
      if ((set >> effect) & 1u && n-- == 0)
        return effect;
    return std::nullopt;
  }
  case TransitionChoice::None:
    return std::nullopt;
  }
  return std::nullopt;
}
