// The application, the main window and the full-screen viewer draw their
// texts with the one list of CJK faces, after any face of their own.
#include "ShellTest.h"

#include "platform/Fonts.h"
#include "shell/Main.h"
#include "slideshow/ShowPic.h"

#include <QApplication>

namespace window_fonts_test {

class WindowFontsTest : public ShellTest {};

TEST_F(WindowFontsTest, EveryWindowFallsBackOnTheOneListOfCjkFaces)
{
  TMainForm form(*m_Catalogue);
  TFullScr viewer({}, 0, false, 3, 1, &form);
  const QStringList cjk = CjkFontFamilies();
  const struct {
    const char* what;
    QFont font;
    QStringList families;
    int pixels;
  } cases[] = {
    {"application", QApplication::font(), cjk, 12},
    {"main window", form.font(), cjk, 12},
    {"viewer", viewer.font(), QStringList{QStringLiteral("MS Sans Serif")} + cjk, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.font.families().join(u','), c.families.join(u','));
    EXPECT_EQ(c.font.pixelSize(), c.pixels);
  }
  // The design's face first, by both of its names.
  EXPECT_EQ(cjk.mid(0, 2), (QStringList{QStringLiteral("宋体"), QStringLiteral("SimSun")}));
}

}  // namespace window_fonts_test
