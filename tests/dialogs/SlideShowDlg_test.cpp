// The slide-show settings dialog: it shows the settings handed in, gives
// back what the user chose, and keeps what the user did not touch.
#include "dialogs/SlideShowDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>

namespace SlideShowDlg_test {

namespace {

// Checks the slide-show dialog as a round trip: settings and an interval go in through the
// constructor, the controls are changed, a button is clicked, and ChosenSettings and
// ChosenDelayTime are compared with what is expected. The dialogs are never shown, so the tests
// look at checked and enabled states and use click(), which also works on a hidden button. This
// helper supplies settings that differ from the defaults, so that a control left unfilled by the
// constructor is noticed.
SlideShowSettings Everything()
{
  SlideShowSettings settings;
  settings.transitions = TransitionChoice::ChosenSet;
  // Not in use while a set is chosen, yet the dialog must still show it in its disabled box and
  // hand it back.
  settings.oneTransition = 13;
  // One bit for each effect: 0x8003 is 0x8000 + 2 + 1, so bits 15, 1 and 0 are set and effects 0,
  // 1 and 15 are ticked in the list.
  settings.transitionSet = 0x8003;
  settings.shuffled = true;
  settings.atEnd = ShowEnd::StartAgain;
  settings.start = ShowStart::Selected;
  settings.showDetails = true;
  settings.pagingTransitions = false;
  return settings;
}

TEST(SlideShowDlg, ShowsTheSettingsItIsHanded)
{
  TSlideShowDlg dialog(nullptr, 7, Everything());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("幻灯片设置"));
  EXPECT_EQ(dialog.IntervalBox->value(), 7);
  EXPECT_EQ(dialog.IntervalBox->minimum(), 1);
  EXPECT_EQ(dialog.IntervalBox->maximum(), 60);
  EXPECT_TRUE(dialog.ChosenTransitions->isChecked());
  EXPECT_TRUE(dialog.TransitionList->isEnabled());
  EXPECT_FALSE(dialog.OneTransitionBox->isEnabled());
  EXPECT_EQ(dialog.OneTransitionBox->currentIndex(), 13);
  // One row for each effect, the row number being the bit number. The loop below reads all
  // sixteen, so the count must hold first.
  ASSERT_EQ(dialog.TransitionList->count(), 16);
  for (int effect = 0; effect < 16; ++effect)
    EXPECT_EQ(dialog.TransitionList->item(effect)->checkState() == Qt::Checked, effect < 2 || effect == 15) << effect;
  EXPECT_TRUE(dialog.ShuffledOrder->isChecked());
  EXPECT_TRUE(dialog.StartAgain->isChecked());
  EXPECT_TRUE(dialog.StartSelected->isChecked());
  EXPECT_TRUE(dialog.ShowDetails->isChecked());
  // The data of an entry is the screen number, with -1 for the main window's screen in entry 0.
  // Entry 1 therefore stands for screen 0, which the test of the choices relies on.
  EXPECT_EQ(dialog.ScreenBox->currentData().toInt(), -1);
  EXPECT_EQ(dialog.ScreenBox->itemText(0), QStringLiteral("主窗口所在的屏幕"));

  // Default settings pick the other button of each group, which shows that the states above came
  // from the settings handed in.
  TSlideShowDlg plain(nullptr, 3, SlideShowSettings{});
  EXPECT_TRUE(plain.AllTransitions->isChecked());
  EXPECT_FALSE(plain.TransitionList->isEnabled());
  EXPECT_TRUE(plain.AlbumOrder->isChecked());
  EXPECT_TRUE(plain.EndMessage->isChecked());
  EXPECT_TRUE(plain.StartFirst->isChecked());
  EXPECT_FALSE(plain.ShowDetails->isChecked());
}

// What each control gives back once OK is pressed.
TEST(SlideShowDlg, GivesBackTheChoicesOnOk)
{
  // One function works the controls, the other makes the matching change to a copy of the settings
  // handed in. Since whole settings are compared, a case also fails when the dialog alters a field
  // the case does not mention.
  struct Case {
    const char* what;
    std::function<void(TSlideShowDlg&)> choose;
    std::function<void(SlideShowSettings&)> expect;
  };
  const Case cases[] = {
    {"nothing changed", [](TSlideShowDlg&) {}, [](SlideShowSettings&) {}},
    {"one effect",
     [](TSlideShowDlg& d) {
       d.OneTransition->setChecked(true);
       d.OneTransitionBox->setCurrentIndex(4);
     },
     [](SlideShowSettings& s) {
       s.transitions = TransitionChoice::One;
       // The index in the box is the effect's number, with no offset.
       s.oneTransition = 4;
     }},
    {"a set",
     [](TSlideShowDlg& d) {
       d.ChosenTransitions->setChecked(true);
       for (int effect = 0; effect < 16; ++effect)
         d.TransitionList->item(effect)->setCheckState(effect == 3 || effect == 9 ? Qt::Checked : Qt::Unchecked);
     },
     [](SlideShowSettings& s) {
       s.transitions = TransitionChoice::ChosenSet;
       // Rows 3 and 9 give 8 + 512 = 520, or 0x208.
       s.transitionSet = (1u << 3) | (1u << 9);
     }},
    {"an empty set is a cut",
     [](TSlideShowDlg& d) {
       // Only the choice becomes None. The expected settings keep the transitionSet handed in, so
       // the dialog must not write the empty set over it.
       d.ChosenTransitions->setChecked(true);
       for (int effect = 0; effect < 16; ++effect)
         d.TransitionList->item(effect)->setCheckState(Qt::Unchecked);
     },
     [](SlideShowSettings& s) { s.transitions = TransitionChoice::None; }},
    {"none", [](TSlideShowDlg& d) { d.NoTransition->setChecked(true); },
     [](SlideShowSettings& s) { s.transitions = TransitionChoice::None; }},
    {"shuffled", [](TSlideShowDlg& d) { d.ShuffledOrder->setChecked(true); },
     [](SlideShowSettings& s) { s.shuffled = true; }},
    {"start again", [](TSlideShowDlg& d) { d.StartAgain->setChecked(true); },
     [](SlideShowSettings& s) { s.atEnd = ShowEnd::StartAgain; }},
    {"from the selected", [](TSlideShowDlg& d) { d.StartSelected->setChecked(true); },
     [](SlideShowSettings& s) { s.start = ShowStart::Selected; }},
    {"details", [](TSlideShowDlg& d) { d.ShowDetails->setChecked(true); },
     [](SlideShowSettings& s) { s.showDetails = true; }},
    {"the first screen", [](TSlideShowDlg& d) { d.ScreenBox->setCurrentIndex(1); },
     [](SlideShowSettings& s) { s.screen = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlideShowSettings handed;
    handed.pagingTransitions = false;  // not the dialog's: kept as handed
    // A new dialog for each case, so that no choice carries over into the next.
    TSlideShowDlg dialog(nullptr, 3, handed);
    c.choose(dialog);
    dialog.BtnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    SlideShowSettings expected = handed;
    c.expect(expected);
    EXPECT_TRUE(dialog.ChosenSettings() == expected);
    // No case touches the interval, so the 3 handed in must come back each time.
    EXPECT_EQ(dialog.ChosenDelayTime(), 3);
  }
}

// An interval the box cannot show stays as stored unless the box changes;
// Cancel gives back what was handed in.
TEST(SlideShowDlg, KeepsWhatTheUserDidNotTouch)
{
  // For example, 90 is above the box's limit of 60, so the box shows 60; left alone, OK gives back
  // 90 and not 60. Typing 12 gives 12. At the lower end, 0 is shown as 1 and still comes back as
  // 0.
  const struct {
    int stored;
    int shown;
    int typed;  // 0: untouched
    int chosen;
  } cases[] = {{90, 60, 0, 90}, {90, 60, 12, 12}, {0, 1, 0, 0}, {-5, 1, 2, 2}, {5, 5, 60, 60}, {5, 5, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " typed " << c.typed);
    TSlideShowDlg dialog(nullptr, c.stored, SlideShowSettings{});
    EXPECT_EQ(dialog.IntervalBox->value(), c.shown);
    // Zero can mean untouched because the box does not go below 1. Each typed value differs from
    // the one shown, as a spin box reports no change when it is set to the value it already has.
    if (c.typed)
      dialog.IntervalBox->setValue(c.typed);
    dialog.BtnOK->click();
    EXPECT_EQ(dialog.ChosenDelayTime(), c.chosen);
  }
  // Both the interval and a setting are changed before Cancel, so each has something to fall back
  // from: 20 to 5, and no transition to the chosen set.
  TSlideShowDlg cancelled(nullptr, 5, Everything());
  cancelled.IntervalBox->setValue(20);
  cancelled.NoTransition->setChecked(true);
  cancelled.BtnCancel->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_EQ(cancelled.ChosenDelayTime(), 5);
  EXPECT_TRUE(cancelled.ChosenSettings() == Everything());
}

}  // namespace

}  // namespace SlideShowDlg_test
