// The program's one album catalogue. Only the program entry reaches it here;
// it hands it to the main window, which hands it to the dialogs it opens.
#pragma once

class AlbumDB;

// The catalogue of the program's data folder, built on the first call with
// its backup keeper (BackupKeeper.h); the program entry calls it before the
// main window exists, and the object lives until the process exits, which
// closes album.db.
AlbumDB& Catalogue();

// Tests: makes Catalogue() return this object instead, until called with nullptr.
void UseCatalogue(AlbumDB* catalogue);
