#include "catalogue/Catalogue.h"

#include "catalogue/Albumdb.h"

namespace {
AlbumDB* Replacement = nullptr;
}

AlbumDB& Catalogue()
{
  if (Replacement)
    return *Replacement;
  static AlbumDB catalogue;
  return catalogue;
}

void UseCatalogue(AlbumDB* catalogue)
{
  Replacement = catalogue;
}
