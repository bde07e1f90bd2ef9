/*
 * Builds the list anew per call, so callers may extend theirs.
 */
#include "platform/Fonts.h"

QStringList CjkFontFamilies()
{
  return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")};
}
