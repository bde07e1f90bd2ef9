// The slide-show settings as the store holds them: each value taken to the
// nearest sound one, and sound ones kept through a store and a load.
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace Settings_test {

namespace {

// Each case starts from a freshly made StoredSlideShow, changes at most one raw field and passes
// it through Sound, so the field being checked can owe its result only to that change.
TEST(SlideShowSettings, StoredValuesAreTakenToTheNearestSoundOne)
{
  // One row of the table: store puts the raw value in, holds looks at the settings that come out.
  // Apart from the first row, holds checks just the field that was altered.
  struct Case {
    const char* what;
    std::function<void(StoredSlideShow&)> store;
    std::function<bool(const SlideShowSettings&)> holds;
  };
  // Numbers past an end go to that end: 16 for the one effect gives 15, INT_MIN gives 0. The set
  // is masked first and tested for empty after: 0x70005 keeps 0x5, while -65536 is 0xFFFF0000, has
  // nothing in the low sixteen bits and so becomes AllTransitions, just as a stored 0 does.
  const Case cases[] = {
    {"nothing stored: the defaults", [](StoredSlideShow&) {},
     [](const SlideShowSettings& s) { return s == SlideShowSettings{}; }},
    {"transitions below range", [](StoredSlideShow& s) { s.transitions = -4; },
     [](const SlideShowSettings& s) { return s.transitions == TransitionChoice::AllRandom; }},
    {"transitions above range", [](StoredSlideShow& s) { s.transitions = 99; },
     [](const SlideShowSettings& s) { return s.transitions == TransitionChoice::None; }},
    {"one effect above range", [](StoredSlideShow& s) { s.oneTransition = 16; },
     [](const SlideShowSettings& s) { return s.oneTransition == 15; }},
    {"one effect below range", [](StoredSlideShow& s) { s.oneTransition = INT_MIN; },
     [](const SlideShowSettings& s) { return s.oneTransition == 0; }},
    {"an empty set: all", [](StoredSlideShow& s) { s.transitionSet = 0; },
     [](const SlideShowSettings& s) { return s.transitionSet == AllTransitions; }},
    {"foreign bits dropped", [](StoredSlideShow& s) { s.transitionSet = 0x70005; },
     [](const SlideShowSettings& s) { return s.transitionSet == 0x5u; }},
    {"only foreign bits: all", [](StoredSlideShow& s) { s.transitionSet = -65536; },
     [](const SlideShowSettings& s) { return s.transitionSet == AllTransitions; }},
    {"any non-zero shuffles", [](StoredSlideShow& s) { s.shuffled = 7; },
     [](const SlideShowSettings& s) { return s.shuffled; }},
    {"end above range", [](StoredSlideShow& s) { s.atEnd = 2; },
     [](const SlideShowSettings& s) { return s.atEnd == ShowEnd::StartAgain; }},
    {"start below range", [](StoredSlideShow& s) { s.start = -1; },
     [](const SlideShowSettings& s) { return s.start == ShowStart::First; }},
    {"screen below -1", [](StoredSlideShow& s) { s.screen = -7; },
     [](const SlideShowSettings& s) { return s.screen == -1; }},
    {"a screen kept as stored", [](StoredSlideShow& s) { s.screen = 3; },
     [](const SlideShowSettings& s) { return s.screen == 3; }},
    {"paging transitions off", [](StoredSlideShow& s) { s.pagingTransitions = 0; },
     [](const SlideShowSettings& s) { return !s.pagingTransitions; }},
    {"details on", [](StoredSlideShow& s) { s.showDetails = -1; },
     [](const SlideShowSettings& s) { return s.showDetails; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredSlideShow stored;
    c.store(stored);
    EXPECT_TRUE(c.holds(Sound(stored)));
  }
}

// ToStored and Sound must be exact inverses for settings already in range, or a user's choice
// would drift with each save and load.
TEST(SlideShowSettings, SoundSettingsComeBackFromTheStoreUnchanged)
{
  SlideShowSettings chosen;
  chosen.transitions = TransitionChoice::ChosenSet;
  chosen.oneTransition = 9;
  // The lowest and the highest of the sixteen effect bits, so that a mask or a conversion losing
  // either end shows up.
  chosen.transitionSet = 0x8001;
  chosen.shuffled = true;
  chosen.atEnd = ShowEnd::StartAgain;
  chosen.start = ShowStart::Selected;
  chosen.screen = 1;
  chosen.showDetails = true;
  chosen.pagingTransitions = false;
  EXPECT_TRUE(Sound(ToStored(chosen)) == chosen);
  // The defaults must pass the range checks as well, otherwise a first save would change them.
  EXPECT_TRUE(Sound(ToStored(SlideShowSettings{})) == SlideShowSettings{});
}

}  // namespace

}  // namespace Settings_test
