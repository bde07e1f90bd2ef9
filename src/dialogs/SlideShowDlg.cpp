/*
 * Builds a fixed-size settings form from an interval and a SlideShowSettings, and reads the
 * widgets back into the same two values when OK is clicked. The constructor places the widgets,
 * sets them from the settings, connects the signals and then calls TransitionClick once to grey
 * out what does not apply. BtnOKClick is the one place that changes m_DelayTime and m_Settings
 * afterwards, so after Cancel the getters still give what was handed in. An effect's number ties
 * together the name table, the two effect widgets and the bits of transitionSet.
 */
#include "dialogs/SlideShowDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>

// The index is the effect's number: it is also the combo box's index, the list's row and the bit
// in transitionSet. Moving a name alone would make a stored choice stand for another effect.
const QString TSlideShowDlg::TransitionNames[TransitionCount] = {
  QStringLiteral("从左滑入"),       QStringLiteral("从右滑入"),       QStringLiteral("从上滑入"),
  QStringLiteral("从下滑入"),       QStringLiteral("从中间左右展开"), QStringLiteral("从两边左右合拢"),
  QStringLiteral("从中间上下展开"), QStringLiteral("从两边上下合拢"), QStringLiteral("从右擦除"),
  QStringLiteral("从左擦除"),       QStringLiteral("从上擦除"),       QStringLiteral("从下擦除"),
  QStringLiteral("竖百叶窗"),       QStringLiteral("横百叶窗"),       QStringLiteral("盒状展开"),
  QStringLiteral("盒状收缩"),
};

namespace {

// The rectangle is relative to the parent. Radio buttons with the same parent exclude each other,
// so the order, end and start choices need no button group, only a box of their own.
QRadioButton* PlacedRadio(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
  return Placed(new QRadioButton(text, parent), name, place);
}

QGroupBox* PlacedGroup(QWidget* parent, const char* name, const QString& title, const QRect& place)
{
  return Placed(new QGroupBox(title, parent), name, place);
}

}  // namespace

TSlideShowDlg::TSlideShowDlg(QWidget* owner, int autoPlayDelayTime, const SlideShowSettings& settings)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_DelayTime(autoPlayDelayTime),
    m_DelayShown(std::clamp(autoPlayDelayTime, MinDelaySeconds, MaxDelaySeconds)), m_Settings(settings)
{
  setWindowTitle(QStringLiteral("幻灯片设置"));
  setFixedSize(430, 404);

  PlacedLabel(this, "IntervalLabel", QStringLiteral("自动播放间隔时间："), QRect(16, 18, 124, 20));
  IntervalBox = Placed(new QSpinBox(this), "IntervalBox", QRect(144, 16, 80, 24));
  IntervalBox->setRange(MinDelaySeconds, MaxDelaySeconds);
  IntervalBox->setSuffix(QStringLiteral(" 秒"));
  IntervalBox->setValue(m_DelayShown);

  TransitionGroup = PlacedGroup(this, "TransitionGroup", QStringLiteral("切换效果"), QRect(16, 52, 260, 256));
  AllTransitions =
    PlacedRadio(TransitionGroup, "AllTransitions", QStringLiteral("全部效果，随机选用"), QRect(12, 22, 236, 20));
  OneTransition = PlacedRadio(TransitionGroup, "OneTransition", QStringLiteral("只用一种："), QRect(12, 48, 96, 20));
  OneTransitionBox = Placed(new QComboBox(TransitionGroup), "OneTransitionBox", QRect(108, 46, 140, 24));
  NoTransition =
    PlacedRadio(TransitionGroup, "NoTransition", QStringLiteral("不用效果，直接切换"), QRect(12, 76, 236, 20));
  ChosenTransitions = PlacedRadio(TransitionGroup, "ChosenTransitions", QStringLiteral("选定的几种，随机选用："),
                                  QRect(12, 102, 236, 20));
  TransitionList = Placed(new QListWidget(TransitionGroup), "TransitionList", QRect(30, 126, 218, 118));
  // One pass fills both widgets, so that index and row stay equal to the effect's number, as
  // BtnOKClick expects when it reads them.
  for (int effect = 0; effect < TransitionCount; ++effect) {
    OneTransitionBox->addItem(TransitionNames[effect]);
    auto* item = new QListWidgetItem(TransitionNames[effect], TransitionList);
    // Without the selectable flag a row can be ticked but not highlighted, so the ticks are the
    // only choice to read.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // A transitionSet of 5, binary 101, ticks rows 0 and 2.
    item->setCheckState((settings.transitionSet >> effect) & 1u ? Qt::Checked : Qt::Unchecked);
  }
  // An index outside the list would leave the box with nothing chosen; a stored -1 shows the first
  // effect instead.
  OneTransitionBox->setCurrentIndex(std::clamp(settings.oneTransition, 0, TransitionCount - 1));
  // In the order of TransitionChoice.
  QRadioButton* const choices[] = {AllTransitions, OneTransition, ChosenTransitions, NoTransition};
  // The four buttons exclude each other already through their parent; the group gives one
  // buttonToggled signal for all of them.
  auto* transitions = new QButtonGroup(this);
  for (QRadioButton* choice : choices)
    transitions->addButton(choice);
  choices[int(settings.transitions)]->setChecked(true);

  OrderGroup = PlacedGroup(this, "OrderGroup", QStringLiteral("播放顺序"), QRect(288, 52, 126, 76));
  AlbumOrder = PlacedRadio(OrderGroup, "AlbumOrder", QStringLiteral("相册的顺序"), QRect(12, 22, 108, 20));
  ShuffledOrder = PlacedRadio(OrderGroup, "ShuffledOrder", QStringLiteral("随机顺序"), QRect(12, 48, 108, 20));
  (settings.shuffled ? ShuffledOrder : AlbumOrder)->setChecked(true);

  EndGroup = PlacedGroup(this, "EndGroup", QStringLiteral("放完最后一张"), QRect(288, 142, 126, 76));
  EndMessage = PlacedRadio(EndGroup, "EndMessage", QStringLiteral("显示结束提示"), QRect(12, 22, 108, 20));
  StartAgain = PlacedRadio(EndGroup, "StartAgain", QStringLiteral("从头再放"), QRect(12, 48, 108, 20));
  (settings.atEnd == ShowEnd::StartAgain ? StartAgain : EndMessage)->setChecked(true);

  StartGroup = PlacedGroup(this, "StartGroup", QStringLiteral("F5 开始于"), QRect(288, 232, 126, 76));
  StartFirst = PlacedRadio(StartGroup, "StartFirst", QStringLiteral("第一张图片"), QRect(12, 22, 108, 20));
  StartSelected = PlacedRadio(StartGroup, "StartSelected", QStringLiteral("选定的图片"), QRect(12, 48, 108, 20));
  (settings.start == ShowStart::Selected ? StartSelected : StartFirst)->setChecked(true);

  PlacedLabel(this, "ScreenLabel", QStringLiteral("放映屏幕："), QRect(16, 322, 72, 20));
  ScreenBox = Placed(new QComboBox(this), "ScreenBox", QRect(92, 320, 322, 24));
  // The item's data, not its row, is the stored value: -1 here, then 0 for row 1, 1 for row 2 and
  // so on. With two screens a stored 2 is not found, findData gives -1, and the max turns that
  // into row 0.
  ScreenBox->addItem(QStringLiteral("主窗口所在的屏幕"), -1);
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    const QSize size = screens[i]->size();
    ScreenBox->addItem(
      QStringLiteral("%1：%2（%3 × %4）").arg(i + 1).arg(screens[i]->name()).arg(size.width()).arg(size.height()), i);
  }
  // A screen no longer there is shown as the main window's, which the
  // viewer takes for it.
  ScreenBox->setCurrentIndex(std::max(ScreenBox->findData(settings.screen), 0));

  ShowDetails =
    Placed(new QCheckBox(QStringLiteral("放映时显示图片信息"), this), "ShowDetails", QRect(16, 352, 250, 20));
  ShowDetails->setChecked(settings.showDetails);

  BtnOK = Placed(new QPushButton(QStringLiteral("确定"), this), "BtnOK", QRect(258, 368, 75, 25));
  BtnCancel = Placed(new QPushButton(QStringLiteral("取消"), this), "BtnCancel", QRect(339, 368, 75, 25));
  BtnOK->setDefault(true);

  // A change of choice sends the signal twice, for the button going off and the one coming on. The
  // slot reads the buttons' state instead of the arguments, so the last call leaves the widgets
  // right.
  connect(transitions, &QButtonGroup::buttonToggled, this, &TSlideShowDlg::TransitionClick);
  connect(BtnOK, &QPushButton::clicked, this, &TSlideShowDlg::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The buttons were set before the connection was made, so the first enabling is done here.
  TransitionClick();
}

void TSlideShowDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  m_Centring.Shown(*this);
}

// A disabled widget keeps its contents: going to another choice and back loses nothing, and
// BtnOKClick can read both widgets whatever is chosen.
void TSlideShowDlg::TransitionClick()
{
  OneTransitionBox->setEnabled(OneTransition->isChecked());
  TransitionList->setEnabled(ChosenTransitions->isChecked());
}

void TSlideShowDlg::BtnOKClick()
{
  // The comparison is with what the box showed at first, not with m_DelayTime: 90 was shown as 60,
  // and a box still at 60 leaves 90 in place.
  if (IntervalBox->value() != m_DelayShown)
    m_DelayTime = IntervalBox->value();
  // Starting from the old settings keeps what is not overwritten below, such as the old set when
  // no row is ticked.
  SlideShowSettings chosen = m_Settings;
  chosen.transitions = AllTransitions->isChecked()      ? TransitionChoice::AllRandom
                       : OneTransition->isChecked()     ? TransitionChoice::One
                       : ChosenTransitions->isChecked() ? TransitionChoice::ChosenSet
                                                        : TransitionChoice::None;
  chosen.oneTransition = OneTransitionBox->currentIndex();
  // Rows 0 and 3 ticked give 1 + 8 = 9. A set with ticks is stored even when another choice is
  // active; an empty one does not replace the old set.
  std::uint32_t set = 0;
  for (int effect = 0; effect < TransitionCount; ++effect)
    if (TransitionList->item(effect)->checkState() == Qt::Checked)
      set |= 1u << effect;
  // A set with nothing in it plays nothing: a cut says so plainly.
  if (chosen.transitions == TransitionChoice::ChosenSet && set == 0)
    chosen.transitions = TransitionChoice::None;
  else if (set != 0)
    chosen.transitionSet = set;
  chosen.shuffled = ShuffledOrder->isChecked();
  chosen.atEnd = StartAgain->isChecked() ? ShowEnd::StartAgain : ShowEnd::Message;
  chosen.start = StartSelected->isChecked() ? ShowStart::Selected : ShowStart::First;
  // If the stored screen was missing, the box stands at row 0, and OK replaces the old number with
  // -1.
  chosen.screen = ScreenBox->currentData().toInt();
  chosen.showDetails = ShowDetails->isChecked();
  m_Settings = chosen;
  accept();
}
