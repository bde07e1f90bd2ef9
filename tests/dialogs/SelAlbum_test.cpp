// The album chooser: its two modes, its layout and how it closes.
#include "common/selalbum_fixture.h"

#include "catalogue/Catalogue.h"
#include "dialogs/SelAlbum.h"
#include "platform/Texts.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace SelAlbum_test {

class SelAlbumTest : public SelAlbumFixture {};

TEST_F(SelAlbumTest, OpenAndDeleteModesDifferInCaptionAndWarning)
{
  Catalogue().OpenCatalogue();
  MakeAlbums({"b", "Ca", "a", "假期"});
  for (bool forDelete : {false, true}) {
    SCOPED_TRACE(forDelete ? "delete" : "open");
    TSelectAlbumFrm chooser(nullptr, *m_Catalogue, forDelete);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    EXPECT_EQ(chooser.windowTitle(), Str(forDelete ? StrChooseAlbumToDelete : StrChooseAlbumToOpen));
    EXPECT_EQ(chooser.labelWarring->isVisible(), forDelete);
    EXPECT_EQ(chooser.labelWarring->text(), QStringLiteral("警告：相册被删除后将不能恢复"));
    EXPECT_EQ(chooser.size(), QSize(321, 289));
    EXPECT_EQ(chooser.pos(), QPoint(453, 260));
    EXPECT_FALSE(chooser.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    const struct {
      const char* name;
      QRect place;
    } places[] = {{"ListBox", {16, 16, 169, 256}}, {"BtnOK", {224, 32, 75, 25}}, {"BtnCancel", {224, 80, 75, 25}}};
    for (const auto& p : places) {
      auto* control = chooser.findChild<QWidget*>(QLatin1String(p.name));
      ASSERT_NE(control, nullptr) << p.name;
      EXPECT_EQ(control->geometry(), p.place) << p.name;
    }
    // The warning keeps its place and grows only as tall as two lines need.
    const QRect warning = chooser.labelWarring->geometry();
    EXPECT_EQ(warning.topLeft(), QPoint(200, 152));
    EXPECT_EQ(warning.width(), 105);
    EXPECT_GE(warning.height(), 25);
    EXPECT_GE(warning.height(), 2 * chooser.labelWarring->fontMetrics().lineSpacing());
    EXPECT_EQ(chooser.BtnOK->text(), QStringLiteral("确定"));
    EXPECT_EQ(chooser.BtnCancel->text(), QStringLiteral("取消"));
    // Sorted, letter case aside, not in slot order.
    const QStringList listed = Listed(chooser);
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed.mid(0, 3), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Ca")}));
    EXPECT_FALSE(chooser.BtnOK->isEnabled());
    Pick(chooser, QStringLiteral("b"));
    EXPECT_TRUE(chooser.BtnOK->isEnabled());
    // Neither Enter nor Esc closes it.
    QTest::keyClick(chooser.ListBox, Qt::Key_Return);
    QTest::keyClick(chooser.ListBox, Qt::Key_Escape);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_TRUE(chooser.SelectedAlbum.empty());
    QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.SelectedAlbum, "b");
  }
}

}  // namespace SelAlbum_test
