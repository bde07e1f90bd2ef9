#include "catalogue/Catalogue.h"

#include "catalogue/Albumdb.h"
#include "catalogue/BackupKeeper.h"

namespace {
AlbumDB* Replacement = nullptr;
}

AlbumDB& Catalogue()
{
  if (Replacement)
    return *Replacement;
  static AlbumDB catalogue;
  // The program's catalogue keeps its backups without being asked.
  static BackupKeeper backups(catalogue);
  return catalogue;
}

void UseCatalogue(AlbumDB* catalogue)
{
  Replacement = catalogue;
}
