// Lines of text in the recorder's window that a screen reader reaches with Tab and reads whole:
// the line's name and what it says now ("Status: Take saved.").
#pragma once

#include <QAccessibleWidget>
#include <QString>

class QLabel;

// Makes ALabel a readable line named AName: reached by Tab, its words selectable by keyboard,
// and told to assistive technology as "AName: text". Installs the accessibility factory once.
void MakeReadableLine(QLabel* ALabel, const QString& AName);

// The accessible face of a readable line. A label's own face in Qt offers no text interface, so
// with a name of its own a screen reader would say only the name; this one says both, and a
// change of text is a change of name, which the screen reader reads out on the focused line.
class TReadableLineAccessible : public QAccessibleWidget
{
public:
  explicit TReadableLineAccessible(QLabel* ALabel);

  QString text(QAccessible::Text AText) const override;

private:
  QLabel* Label() const;
};
