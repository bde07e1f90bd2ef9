// The faces the program's Chinese texts are drawn in.
#pragma once

#include <QStringList>

// SimSun by its Chinese and its Latin name, then the CJK faces Linux systems
// ship, in order of preference: the first one installed draws the texts.
// The windows' fonts put these after any face of their own.
QStringList CjkFontFamilies();
