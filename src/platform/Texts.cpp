/*
 * Converts to and from QString: UTF-8 for table entries, the locale's encoding for catalogue
 * bytes.
 */
#include "platform/Texts.h"

QString Str(int id)
{
  return QString::fromStdString(LoadStr(id));
}

QString FromCatalogue(const std::string& text)
{
  return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

std::string ToCatalogue(const QString& text)
{
  return text.toLocal8Bit().toStdString();
}
