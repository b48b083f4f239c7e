// Walks a shown window with the Tab key as a keyboard user would, for tab order tests.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

// Activates AFirst's window, focuses AFirst and presses Tab ACount times. The result holds the
// object name of AFirst and of each control the focus landed on, in order.
inline QStringList TabWalk(QWidget* AFirst, int ACount)
{
  QWidget* Window = AFirst->window();
  Window->show();
  Window->activateWindow();
  QApplication::setActiveWindow(Window);
  if (!QTest::qWaitForWindowActive(Window))
    return {QStringLiteral("<window not active>")};
  AFirst->setFocus(Qt::TabFocusReason);
  QStringList Names;
  for (int i = 0; i <= ACount; ++i) {
    QWidget* Focus = QApplication::focusWidget();
    Names.append(Focus ? Focus->objectName() : QStringLiteral("<none>"));
    if (i < ACount)
      QTest::keyClick(Focus ? Focus : Window, Qt::Key_Tab);
  }
  return Names;
}
