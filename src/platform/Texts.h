// Our texts as the windows show them: string-table entries, and the names
// and paths of the catalogue, which are bytes in the system's encoding.
#pragma once

#include "platform/StringTable.h"

#include <QString>

#include <string>

inline QString Str(int id)
{
  return QString::fromStdString(LoadStr(id));
}

inline QString FromCatalogue(const std::string& text)
{
  return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

inline std::string ToCatalogue(const QString& text)
{
  return text.toLocal8Bit().toStdString();
}
