/*
 * Gives chosen labels their own accessibility interface. MakeReadableLine stores a name in a
 * dynamic property and installs a factory, and the factory hands a TReadableLineAccessible to any
 * label that carries that property. That interface turns the label's text into plain, single-line
 * words and reports them as both value and part of the name.
 */
#include "recorder/readable_line.h"

#include <QAccessible>
#include <QLabel>
#include <QTextDocument>

namespace {

// Kept out of accessibleName: QLabel tells assistive technology about a new text only while its
// accessible name is empty.
const char* const CNameProperty = "readableLineName";

QAccessibleInterface* ReadableLineFactory(const QString& AClassName, QObject* AObject)
{
  Q_UNUSED(AClassName);
  auto* Label = qobject_cast<QLabel*>(AObject);
  // Returning null leaves every other object to the remaining factories and Qt's default
  // interfaces.
  if (Label && Label->property(CNameProperty).isValid())
    return new TReadableLineAccessible(Label);
  return nullptr;
}

} // namespace

void MakeReadableLine(QLabel* ALabel, const QString& AName)
{
  // A function-local flag installs the factory on the first call only, whatever label that call is
  // for.
  static bool Installed = false;
  if (!Installed) {
    Installed = true;
    QAccessible::installFactory(&ReadableLineFactory);
  }
  ALabel->setProperty(CNameProperty, AName);
  ALabel->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  ALabel->setFocusPolicy(Qt::TabFocus);
}

TReadableLineAccessible::TReadableLineAccessible(QLabel* ALabel)
    : QAccessibleWidget(ALabel, QAccessible::StaticText)
{}

QLabel* TReadableLineAccessible::Label() const
{
  return static_cast<QLabel*>(widget());
}

QString TReadableLineAccessible::text(QAccessible::Text AText) const
{
  QString Shown = Label()->text();
  // Markup is turned into plain words so tags are not read out; AutoText counts as rich only when
  // Qt's guess says so.
  if (Label()->textFormat() == Qt::RichText ||
      (Label()->textFormat() == Qt::AutoText && Qt::mightBeRichText(Shown))) {
    QTextDocument Doc;
    Doc.setHtml(Shown);
    Shown = Doc.toPlainText();
  }
  // A wrapped or multi-line label is read as one sentence.
  Shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString Name = Label()->property(CNameProperty).toString();
  switch (AText) {
  case QAccessible::Name:
    // A line that says what it is ("Chain: empty") is not named twice.
    if (Shown.isEmpty())
      return Name;
    // Case is ignored: with the name "Chain", the text "chain: 2 of 3 stages on" is returned
    // unchanged.
    if (Shown.startsWith(Name, Qt::CaseInsensitive))
      return Shown;
    return Name + QStringLiteral(": ") + Shown;
  case QAccessible::Value:
    return Shown;
  default:
    return QAccessibleWidget::text(AText);
  }
}
