// Our texts as the windows show them: string-table entries, and the names
// and paths of the catalogue, which are bytes in the system's encoding.
// Part of platformgui: it speaks Qt's strings.
#pragma once

#include "platform/StringTable.h"  // the ids Str takes

#include <QString>

#include <string>

QString Str(int id);
QString FromCatalogue(const std::string& text);
std::string ToCatalogue(const QString& text);
