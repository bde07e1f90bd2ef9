// Bringing a catalogue back from its backups, without a window.
//
// A catalogue that fails the check on opening is never written over: its
// bytes are kept beside it as album.db.damaged-<date and time> (a second
// name of the same file, or a copy where there are no links), once however
// often it is opened, and the newest backup that passes the check is found
// to be offered. A restore puts a backup in album.db's place; what album.db
// held first becomes a backup when it is sound and is kept aside as damaged
// otherwise, and when that cannot be done nothing is replaced.
#pragma once

#include "catalogue/Albumdb.h"
#include "catalogue/Backups.h"

#include <optional>
#include <string>

struct DamagedCatalogue {
  std::string keptAs;               // the path its bytes are kept under; empty when they could not be
  std::string keepError;            // why not, ready to show
  std::optional<BackupInfo> offer;  // the newest backup that passes the check
};

// After OpenCatalogue raised CatalogueDamaged: keeps album.db aside and
// finds the backup to offer. Never raises.
DamagedCatalogue KeepDamagedCatalogue(const AlbumDB& catalogue, BackupTime now = LocalTimeNow());

// Keeps album.db's bytes aside as damaged, unless a file of that kind beside
// it already holds them; returns its path. Raises the keep-aside message.
std::string KeepAsideAsDamaged(const AlbumDB& catalogue, BackupTime now);

// Puts this backup in album.db's place (AlbumDB::ReplaceCatalogue), after
// keeping what album.db holds. Raises with a ready-to-show message.
void RestoreBackup(AlbumDB& catalogue, const std::string& backupPath, BackupTime now = LocalTimeNow());
