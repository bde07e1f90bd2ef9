// Checks a window against CentredOnFirstShow: centred on its screen when it
// first shows, left where the user moved it when it shows again.
#pragma once

#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

inline void ExpectCentredOnFirstShowOnly(QWidget& window)
{
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_LE(std::abs(window.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(window.frameGeometry().center().y() - screen.center().y()), 1);

  const QPoint moved = screen.topLeft() + QPoint(20, 30);
  window.move(moved);
  window.hide();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.pos(), moved) << "a second show centred the window again";
}
