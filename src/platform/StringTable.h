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
  // What a picture that cannot be shown says, one per decoder error code.
  StrPictureWrongSignature = 27,
  StrPictureNotFound = 28,
  StrPictureAccessDenied = 29,
  StrPictureNoMemory = 30,
  StrPictureReadError = 31,
  StrPictureNotSupported = 32,
  StrPictureTruncated = 33,
  StrPictureCorrupt = 34,
  // The common system errors, ahead of the system's own text.
  StrErrorBusy = 35,
  StrErrorDiskFull = 36,
  StrErrorPermission = 37,
  StrErrorNotFound = 38,
  StrErrorReadOnly = 39,
  StrErrorIo = 40,
  StrNoPicture = 41,
  StrRootFolder = 42,
  StrUnknownOption = 43,
  StrAlreadyRunning = 44,
  StrCopyCancelled = 45,
  StrAlreadyInAlbum = 46,
  StrAlreadyInCopyFolder = 47,
  StrReopenAlbum = 48,
  StrReopenAlbumHint = 49,
  StrPathField = 50,
  StrSeveralPictures = 51,  // %1: how many, after StrConfirmDropAlbum
  StrCopyToAlbum = 52,
  StrMetadataReadFailed = 53,
  StrMetadataWriteFailed = 54,
  StrMetadataNotSaved = 55,
  StrMetadataFormatNotWritable = 56,
  // A video that cannot be shown: its file, the helper that reads videos,
  // a read that took too long.
  StrVideoUnreadable = 57,
  StrVideoHelperMissing = 58,
  StrVideoTooSlow = 59,
  // A video's info text begins with it.
  StrVideoInfo = 60,
  StrChangesRefusedDamaged = 61,
  StrBackupDamaged = 62,
  StrBackupFailed = 63,
  StrKeepAsideFailed = 64,
  StrDamagedKeptAs = 65,  // %1: the name the damaged file is kept under
  StrOfferBackup = 66,    // %1: the backup's date and time, %2 albums, %3 pictures
  StrRestored = 67,       // the same
  StrCount
};

// The text of entry `id` (UTF-8); empty for a number with no text.
std::string LoadStr(int id);
