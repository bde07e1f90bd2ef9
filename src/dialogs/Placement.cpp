/*
 * Centres a window, frame included, in its screen's usable area, at most once for each
 * CentredOnFirstShow object.
 */
#include "dialogs/Placement.h"

#include <QScreen>
#include <QWidget>

void CentredOnFirstShow::Shown(QWidget& window)
{
  if (m_Done)
    return;
  m_Done = true;
  if (const QScreen* screen = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
}
