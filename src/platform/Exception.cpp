#include "platform/Exception.h"

#include "platform/StringTable.h"

#include <cstring>

void RaiseMessage(int id)
{
  throw Exception(LoadStr(id));
}

void RaiseFileError(int id, int error)
{
  throw Exception(LoadStr(id) + std::strerror(error));
}
