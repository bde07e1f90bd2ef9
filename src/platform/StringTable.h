// The program's messages, fetched by number when they are needed.
#pragma once

#include <string>

enum StringId {
  StrAppTitle = 0,  // caption of every message box
  StrConfirmDropAlbum = 1,
  StrNameInUse = 2,
  StrBadPath = 4,
  StrCannotCreatePath = 5,
  StrNoPictureChosen = 6,
  StrLeaveUnsaved = 7,
  StrChoosePictures = 8,
  StrAddPicturesTo = 9,
  StrWrongVersion = 10,
  StrCatalogueDamaged = 11,
  StrProductName = 12,
  StrCannotOpen = 13,
  StrFileDamagedOrMissing = 14,
  StrNoMorePictures = 15,
  StrCannotCopyFile = 16,
  StrWriteFailed = 17,
  StrCreateFailed = 18,
  StrOpenFailed = 19,
  StrModifyFailed = 20,
  StrDiskFull = 21,
  StrDropWarning = 22,
  StrChooseAlbumToOpen = 23,
  StrChooseAlbumToDelete = 24,
  StrNameTooLong = 25,
  StrPathTooLong = 26,
  StrMetadataReadFailed = 27,
  StrMetadataWriteFailed = 28,
  StrMetadataNotSaved = 29,
  StrMetadataFormatNotWritable = 30,
  StrCount
};

// The text of entry `id` (UTF-8); empty for a number with no text.
std::string LoadStr(int id);
