// The placement helpers the dialogs and the main window lay themselves out
// with: controls named and placed as on their forms, and windows centred on
// their first show only.
#include "ShellTest.h"

#include "dialogs/Placement.h"
#include "dialogs/addpicdlg.h"
#include "shell/Main.h"

#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

namespace Placement_test {

// Checks the placement helpers on bare widgets and on two real windows, each test walking a table
// of cases. The first compares parent, object name and geometry with what was passed in; the
// second shows a window, moves it, then hides and shows it again to see that only the first show
// centres it.
class PlacementTest : public ShellTest {};

TEST_F(PlacementTest, ControlsAreNamedAndPlacedInTheirParent)
{
  QWidget form;
  // The button gets its parent from its own constructor, while PlacedLabel is handed the form;
  // both must end up as children of it.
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
  const struct {
    const char* window;
    // Factories rather than windows, so each window is built in its own turn of the loop and its
    // first show happens there.
    std::function<std::unique_ptr<QWidget>()> make;
  } cases[] = {
    {"main window", [&] { return std::make_unique<TMainForm>(*m_Catalogue); }},
    {"add pictures", [&] { return std::make_unique<TAddPictureDlg>(nullptr, *m_Catalogue); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    const std::unique_ptr<QWidget> window = c.make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect screen = window->screen()->availableGeometry();
    // Centres are whole pixels, so halves are rounded and a difference of one is allowed.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 1);

    // A spot near the corner, far from the centre, so a second centring would show.
    const QPoint moved = screen.topLeft() + QPoint(20, 30);
    window->move(moved);
    window->hide();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->pos(), moved) << "a second show centred the window again";
  }
}

}  // namespace Placement_test
