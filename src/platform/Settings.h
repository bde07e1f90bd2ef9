// The user settings, shared by the main window, which loads and saves
// them, and the full-screen viewer, which reads them. Plain values: every
// reader and writer runs on the UI thread.
#pragma once

#include <cstdint>

// How the full-screen viewer fits a picture to the screen.
enum class PictureDisplayMode { FullScreen = 0, PictureSize = 1, FitVisible = 2 };

// Seconds the slide show waits before the next picture (3 or 5 from the
// menu, 1 to 60 from the slide-show settings; any other positive stored
// value is used as it is). 0 until the settings are loaded.
extern int AutoPlayDelayTime;
// A PictureDisplayMode value, or whatever other number the store held.
extern int ShowPictureType;
// Whether the album on show is opened again at the next start: 1 when the
// user turned it on, 0 (as at the first start) otherwise.
extern int ReopenAlbumAtStart;

// The interval the settings dialog offers.
constexpr int MinDelaySeconds = 1;
constexpr int MaxDelaySeconds = 60;
constexpr int TransitionCount = 16;
constexpr std::uint32_t AllTransitions = (1u << TransitionCount) - 1;

// Which transitions a change of picture plays.
enum class TransitionChoice { AllRandom = 0, One = 1, ChosenSet = 2, None = 3 };
// What the slide show does after the last picture.
enum class ShowEnd { Message = 0, StartAgain = 1 };
// Where F5 starts the slide show.
enum class ShowStart { First = 0, Selected = 1 };

// The slide show's choices beyond the interval and the display mode, kept
// as integers beside them. Every field holds a sound value: Sound() takes
// whatever the store held to the nearest one.
struct SlideShowSettings {
  TransitionChoice transitions = TransitionChoice::AllRandom;
  int oneTransition = 0;                         // the effect of One, 0 to 15
  std::uint32_t transitionSet = AllTransitions;  // the effects of ChosenSet, a bit each
  bool shuffled = false;
  ShowEnd atEnd = ShowEnd::Message;
  ShowStart start = ShowStart::First;
  // The screen's place in the system's list of screens; -1 the one the main
  // window is on, as is a screen no longer there.
  int screen = -1;
  bool showDetails = false;
  // Paging by hand with the transitions, or the next picture at once; the
  // slide show plays them either way.
  bool pagingTransitions = true;

  bool operator==(const SlideShowSettings&) const = default;
};

// The settings as the store held them, each taken to the nearest sound
// value: an enumeration out of range to its nearest end, an effect to 0..15,
// an empty set or one with foreign bits to the effects it names (all when
// none), a screen below -1 to -1.
struct StoredSlideShow {
  int transitions = 0;
  int oneTransition = 0;
  int transitionSet = int(AllTransitions);
  int shuffled = 0;
  int atEnd = 0;
  int start = 0;
  int screen = -1;
  int showDetails = 0;
  int pagingTransitions = 1;
};
SlideShowSettings Sound(const StoredSlideShow& stored);

// The store's names of the fields of StoredSlideShow, kept beside the two
// settings.
struct StoredSlideShowName {
  const char* name;
  int StoredSlideShow::*value;
};
extern const StoredSlideShowName StoredSlideShowNames[9];
StoredSlideShow ToStored(const SlideShowSettings& settings);

extern SlideShowSettings SlideShowOptions;
