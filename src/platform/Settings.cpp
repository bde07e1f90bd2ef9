#include "platform/Settings.h"

int AutoPlayDelayTime = 0;
int ShowPictureType = 0;
int ReopenAlbumAtStart = 0;
