// Esc closes every dialog of ours as its Cancel does, whichever control has
// the focus.
#include "common/window_test.h"

#include "catalogue/Catalogue.h"
#include "dialogs/CopyProgress.h"
#include "dialogs/NewDlg.h"
#include "dialogs/addpicdlg.h"

#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

namespace escape_test {

// Builds each dialog without a parent, then sends Esc through one focusable child after another,
// showing the dialog again whenever the previous key press closed it.
class EscapeTest : public WindowTest {};

TEST_F(EscapeTest, EscClosesEveryDialogFromAnyControl)
{
  Catalogue().OpenCatalogue();
  const struct {
    const char* what;
    std::function<std::unique_ptr<QDialog>()> make;
  } cases[] = {
    {"new album", [&] { return std::make_unique<TNewAlbumDlg>(nullptr, *m_Catalogue); }},
    {"add pictures, nothing chosen", [&] { return std::make_unique<TAddPictureDlg>(nullptr, *m_Catalogue); }},
    {"copy progress", [] { return std::make_unique<TCopyProgress>(nullptr, 600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QList<QWidget*> controls = dialog->findChildren<QWidget*>();
    controls.removeIf([](QWidget* control) { return control->focusPolicy() == Qt::NoFocus; });
    // With no controls left after the filter, the loop below would pass without pressing a single
    // key.
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* control : controls) {
      SCOPED_TRACE(control->objectName().toStdString());
      // This must come before the visibility check below: children of a hidden dialog count as not
      // visible, so after the first Esc every remaining control would be skipped.
      if (!dialog->isVisible()) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
      }
      if (!control->isVisible() || !control->isEnabled())
        continue;
      control->setFocus();
      QTest::keyClick(control, Qt::Key_Escape);
      EXPECT_FALSE(dialog->isVisible());
      // Accepting would hide the dialog too; the result tells the two ways of closing apart.
      EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
  }
  EXPECT_TRUE(TakeMessages().isEmpty());
}

}  // namespace escape_test
