/*
 * Defines the shared setting variables and converts the slide show's choices between raw integers
 * and checked values. Sound accepts whatever numbers a StoredSlideShow holds and returns usable
 * settings; ToStored goes the other way and checks nothing, relying on its input being sound
 * already. StoredSlideShowNames pairs a name with a member pointer, so a loop can reach the
 * integers without naming each field.
 */
#include "platform/Settings.h"

#include <algorithm>

int AutoPlayDelayTime = 0;
int ShowPictureType = 0;
int ReopenAlbumAtStart = 0;
SlideShowSettings SlideShowOptions;

const StoredSlideShowName StoredSlideShowNames[9] = {
  {"SlideShowTransitions", &StoredSlideShow::transitions},
  {"SlideShowTransition", &StoredSlideShow::oneTransition},
  {"SlideShowTransitionSet", &StoredSlideShow::transitionSet},
  {"SlideShowShuffled", &StoredSlideShow::shuffled},
  {"SlideShowAtEnd", &StoredSlideShow::atEnd},
  {"SlideShowStart", &StoredSlideShow::start},
  {"SlideShowScreen", &StoredSlideShow::screen},
  {"SlideShowDetails", &StoredSlideShow::showDetails},
  {"PagingTransitions", &StoredSlideShow::pagingTransitions},
};

namespace {

int Nearest(int value, int low, int high)
{
  return std::clamp(value, low, high);
}

}  // namespace

SlideShowSettings Sound(const StoredSlideShow& stored)
{
  SlideShowSettings sound;
  // A number out of range goes to the closer end: 7 becomes 3 (None), -4 becomes 0 (AllRandom).
  sound.transitions = TransitionChoice(Nearest(stored.transitions, 0, int(TransitionChoice::None)));
  sound.oneTransition = Nearest(stored.oneTransition, 0, TransitionCount - 1);
  // Bits above the 16 effects are dropped first, so 0x10003 gives 0x0003, while 0x10000 leaves
  // nothing and becomes 0xFFFF.
  const std::uint32_t set = std::uint32_t(stored.transitionSet) & AllTransitions;
  sound.transitionSet = set != 0 ? set : AllTransitions;
  sound.shuffled = stored.shuffled != 0;
  sound.atEnd = ShowEnd(Nearest(stored.atEnd, 0, int(ShowEnd::StartAgain)));
  sound.start = ShowStart(Nearest(stored.start, 0, int(ShowStart::Selected)));
  // The upper end stays open, as the number of screens is not known here.
  sound.screen = std::max(stored.screen, -1);
  sound.showDetails = stored.showDetails != 0;
  sound.pagingTransitions = stored.pagingTransitions != 0;
  return sound;
}

StoredSlideShow ToStored(const SlideShowSettings& settings)
{
  StoredSlideShow stored;
  stored.transitions = int(settings.transitions);
  stored.oneTransition = settings.oneTransition;
  stored.transitionSet = int(settings.transitionSet);
  stored.shuffled = settings.shuffled ? 1 : 0;
  stored.atEnd = int(settings.atEnd);
  stored.start = int(settings.start);
  stored.screen = settings.screen;
  stored.showDetails = settings.showDetails ? 1 : 0;
  stored.pagingTransitions = settings.pagingTransitions ? 1 : 0;
  return stored;
}
