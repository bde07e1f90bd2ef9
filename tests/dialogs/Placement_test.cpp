// The placement helpers the dialogs and the main window lay themselves out
// with: controls named and placed as on their forms, and windows centred on
// their first show only (the main window's own in tests/shell).
#include "common/centring.h"
#include "common/window_test.h"

#include "dialogs/Placement.h"
#include "dialogs/addpicdlg.h"

#include <QLabel>
#include <QPushButton>

namespace Placement_test {

class PlacementTest : public WindowTest {};

TEST_F(PlacementTest, ControlsAreNamedAndPlacedInTheirParent)
{
  QWidget form;
  auto* button = Placed(new QPushButton(QStringLiteral("确定"), &form), "BtnOK", QRect(328, 264, 75, 25));
  QLabel* label = PlacedLabel(&form, "Label1", QStringLiteral("已存在的相册："), QRect(8, 8, 84, 12));
  const struct {
    const char* what;
    QWidget* control;
    const char* name;
    QRect place;
  } cases[] = {
    {"button", button, "BtnOK", {328, 264, 75, 25}},
    {"label", label, "Label1", {8, 8, 84, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.control->parentWidget(), &form);
    EXPECT_EQ(c.control->objectName(), QLatin1String(c.name));
    EXPECT_EQ(c.control->geometry(), c.place);
  }
  EXPECT_EQ(label->text(), QStringLiteral("已存在的相册："));
}

TEST_F(PlacementTest, WindowsAreCentredOnTheirFirstShowAndThenStayWhereMoved)
{
  TAddPictureDlg window(nullptr, *m_Catalogue);
  ExpectCentredOnFirstShowOnly(window);
}

}  // namespace Placement_test
