// The user settings, shared by the main window, which loads and saves
// them, and the full-screen viewer, which reads them. Plain values: every
// reader and writer runs on the UI thread.
#pragma once

// How the full-screen viewer fits a picture to the screen.
enum class PictureDisplayMode { FullScreen = 0, PictureSize = 1, FitVisible = 2 };

// Seconds the slide show waits before the next picture (3 or 5 from the
// menu; any stored value is used as it is). 0 until the settings are loaded.
extern int AutoPlayDelayTime;
// A PictureDisplayMode value, or whatever other number the store held.
extern int ShowPictureType;
// Whether the album on show is opened again at the next start: 1 when the
// user turned it on, 0 (as at the first start) otherwise.
extern int ReopenAlbumAtStart;
