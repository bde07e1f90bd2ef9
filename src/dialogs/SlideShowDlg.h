// The slide-show settings: the interval, the transitions, the order, what
// comes after the last picture, where F5 starts, the screen and the details
// line. It shows the settings it is handed and gives back the choices; the
// main window keeps and stores them.
#pragma once

#include "dialogs/Placement.h"
#include "platform/Settings.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TSlideShowDlg : public QDialog {
  Q_OBJECT
public:
  TSlideShowDlg(QWidget* owner, int autoPlayDelayTime, const SlideShowSettings& settings);

  // The effects' names, in the order of the transition engine's effects.
  static const QString TransitionNames[TransitionCount];

  // The choices once OK is pressed; until then the settings handed in. An
  // interval the box cannot show (past 1 to 60 s) is kept unless the user
  // changes the box.
  int ChosenDelayTime() const { return m_DelayTime; }
  const SlideShowSettings& ChosenSettings() const { return m_Settings; }

  QSpinBox* IntervalBox;
  QGroupBox* TransitionGroup;
  QRadioButton* AllTransitions;
  QRadioButton* OneTransition;
  QComboBox* OneTransitionBox;
  QRadioButton* NoTransition;
  QRadioButton* ChosenTransitions;
  QListWidget* TransitionList;
  QGroupBox* OrderGroup;
  QRadioButton* AlbumOrder;
  QRadioButton* ShuffledOrder;
  QGroupBox* EndGroup;
  QRadioButton* EndMessage;
  QRadioButton* StartAgain;
  QGroupBox* StartGroup;
  QRadioButton* StartFirst;
  QRadioButton* StartSelected;
  QComboBox* ScreenBox;
  QCheckBox* ShowDetails;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;

public slots:
  void TransitionClick();
  void BtnOKClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  int m_DelayTime;
  int m_DelayShown;
  SlideShowSettings m_Settings;
  CentredOnFirstShow m_Centring;
};
