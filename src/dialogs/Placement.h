// Putting controls and windows where their forms place them: the dialogs
// and the main window lay themselves out with these.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

class QWidget;

// Names the control after its member on the form and puts it at its place
// (left, top, width, height in the parent).
template <typename Control>
Control* Placed(Control* control, const char* name, const QRect& place)
{
  control->setObjectName(QLatin1String(name));
  control->setGeometry(place);
  return control;
}

// A label of the form with its text, named and placed as Placed does.
inline QLabel* PlacedLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
  return Placed(new QLabel(text, parent), name, place);
}

// Centres a window on its screen the first time it is shown; a later show
// leaves it where the user has moved it.
class CentredOnFirstShow {
public:
  // Called from the window's showEvent, after its base class's.
  void Shown(QWidget& window);
  // The window was put where the user left it last time: it stays there.
  void Skip() { m_Done = true; }

private:
  bool m_Done = false;
};
