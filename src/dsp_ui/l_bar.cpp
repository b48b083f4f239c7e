/*
 * Lets a float be edited on an integer slider by storing Value × 10^Prec as the slider position,
 * with a caption label on the left and a value label on the right. The labels are created without
 * a parent. AdoptLabels moves them into the slider's parent, and event, moveEvent and resizeEvent
 * keep them placed beside the slider and shown or hidden with it. Every position change passes
 * through Changed into UpdateLabel, which reads FValue back from the position, rewrites the value
 * label and fires OnValueChange. SetPrec rescales the integer range from the stored MinValue and
 * MaxValue, so the order in which these setters are called matters.
 */
#include "dsp_ui/l_bar.h"

#include "base/localisation.h"
#include "dsp_ui/dpi_units.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>

#include <climits>
#include <cmath>

int RoundHalfEven(double AValue)
{
  if (std::isnan(AValue))
    return 0;
  const double low = std::floor(AValue);
  const double fraction = AValue - low;
  double rounded;
  if (fraction > 0.5)
    rounded = low + 1;
  else if (fraction < 0.5)
    rounded = low;
  else
    rounded = std::fmod(low, 2.0) == 0 ? low : low + 1;
  // The clamping comes before the cast because converting a double outside the int range to int is
  // undefined behaviour.
  if (rounded <= double(INT_MIN))
    return INT_MIN;
  if (rounded >= double(INT_MAX))
    return INT_MAX;
  return static_cast<int>(rounded);
}

TLBar::TLBar(QWidget* AParent) : TTBar(AParent)
{
  FLabel1 = new QLabel(QStringLiteral("Caption"));
  FLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Sizes the label to its text now, because PlaceLabels uses its width to right-align it against
  // the slider.
  FLabel1->adjustSize();
  FLabel2 = new QLabel;
  setTickPosition(QSlider::NoTicks);
  // Without a parent the labels stay parentless until the ParentChange event adopts them.
  if (parentWidget())
    AdoptLabels();
  // F_mult is still 0 here, so FValue is taken from Max() rather than from the position.
  UpdateLabel();
  PlaceLabels();
}

TLBar::~TLBar()
{
  // The labels live in the parent, which may already have destroyed them.
  delete FLabel1.data();
  delete FLabel2.data();
}

QString TLBar::Caption() const
{
  return FLabel1 ? FLabel1->text() : QString();
}

void TLBar::SetCaption(const QString& ACaption)
{
  // The label may already be gone with the parent; the accessible name is still set.
  if (FLabel1) {
    FLabel1->setText(ACaption);
    FLabel1->adjustSize();
    // Right-justified: the label grows to the left and keeps its gap to the slider.
    PlaceLabels();
  }
  SetAccessibleName(ACaption);
}

void TLBar::SetLabelSpacing(int ASpacing)
{
  FLabelSpacing = ASpacing;
  PlaceLabels();
}

void TLBar::SetValue(float AValue)
{
  float value = AValue;
  // A NaN or too-low value becomes MinValue. The upper clamp applies only to a valid range, so
  // with MaxValue below MinValue any value at or above MinValue is kept as it is.
  if (std::isnan(value) || value < FMinValue)
    value = FMinValue;
  else if (value > FMaxValue && FMaxValue >= FMinValue)
    // Without this, a number above the range would stay in Value (and reach the effect) whenever
    // the slider already sits at its upper end, while the label shows the end of the range.
    value = FMaxValue;
  FValue = value;
  // Example with Prec 1: the value 1.25 gives 12.5, which rounds to position 12 (tie to even).
  SetPosition(RoundHalfEven(double(value) * F_mult));
  FireValueChange();
}

void TLBar::SetMinValue(float AValue)
{
  FMinValue = AValue;
  // If Prec has not been set yet, F_mult is 0 and the limit becomes 0; SetPrec rescales it later
  // from FMinValue.
  SetMin(RoundHalfEven(double(AValue) * F_mult));
}

void TLBar::SetMaxValue(float AValue)
{
  FMaxValue = AValue;
  SetMax(RoundHalfEven(double(AValue) * F_mult));
}

void TLBar::SetPrec(int APrec)
{
  // 10^9 still fits in an int; 10^10 would overflow the loop below.
  FPrec = qBound(0, APrec, 9);
  int mult = 1;
  for (int i = 0; i < FPrec; ++i)
    mult *= 10;
  F_mult = mult;
  SetAccessibleValueScale(F_mult);
  // Rebuilds both limits from the stored real limits using the new multiplier. The slider position
  // itself is not rescaled here.
  SetMax(RoundHalfEven(double(F_mult) * FMaxValue));
  SetMin(RoundHalfEven(double(F_mult) * FMinValue));
}

QString TLBar::FormatValue(float AValue) const
{
  // The number as printf's "%.<Prec>f" gives it, with the user's decimal separator.
  QString text = QString::number(double(AValue), 'f', FPrec);
  // QString::number always writes '.', so a single replacement gives the user's separator.
  text.replace(u'.', DecimalSeparator());
  // The blank is always added, so an empty unit leaves a trailing space.
  text += u' ';
  text += f_unit;
  // Zero counts as non-negative, so it shows as "+0.0 dB"; negative numbers already carry their
  // '-'.
  if (FShowSign && AValue >= 0)
    text.prepend(u'+');
  return text;
}

QString TLBar::ShownValueText() const
{
  // Reads the position rather than FValue, so the text matches the slider even after SetValue kept
  // an in-between number.
  const float value =
      F_mult != 0 ? static_cast<float>(double(Position()) / F_mult) : static_cast<float>(Max());
  return FormatValue(value).trimmed();
}

void TLBar::EndLoading()
{
  FLoading = false;
  UpdateLabel();
}

void TLBar::UpdateLabel()
{
  // This replaces any exact value kept by SetValue with the quantized one. For example, with Prec
  // 2, position 150 gives 1.5.
  if (F_mult != 0)
    FValue = static_cast<float>(double(Position()) / F_mult);
  else
    FValue = static_cast<float>(Max());
  if (FLabel2) {
    FLabel2->setText(FormatValue(FValue));
    FLabel2->adjustSize();
  }
  FireValueChange();
}

void TLBar::PlaceLabels()
{
  if (!FLabel1 || !FLabel2)
    return;
  // The labels are siblings of the slider, so x() and y() place them in the same parent
  // coordinates.
  const int spacing = ScaleFrom96Dpi(this, FLabelSpacing);
  // Both labels are aligned using the caption's height, shifted up by 2 units at 96 DPI.
  const int off = height() / 2 - FLabel1->height() / 2 - ScaleFrom96Dpi(this, 2);
  FLabel1->move(x() - FLabel1->width() - spacing, y() + off);
  FLabel2->move(x() + width() + spacing, y() + off);
}

void TLBar::Changed()
{
  UpdateLabel();
  TTBar::Changed();
}

bool TLBar::event(QEvent* AEvent)
{
  switch (AEvent->type()) {
  // Follows the slider into its new parent and updates the labels' visibility to match.
  case QEvent::ParentChange:
    AdoptLabels();
    break;
  case QEvent::ShowToParent:
    // A parentless label would be a top-level window, so labels are only shown when the slider has
    // a parent.
    if (parentWidget()) {
      if (FLabel1)
        FLabel1->show();
      if (FLabel2)
        FLabel2->show();
    }
    break;
  case QEvent::HideToParent:
    if (FLabel1)
      FLabel1->hide();
    if (FLabel2)
      FLabel2->hide();
    break;
  default:
    break;
  }
  return TTBar::event(AEvent);
}

void TLBar::moveEvent(QMoveEvent* AEvent)
{
  TTBar::moveEvent(AEvent);
  PlaceLabels();
}

void TLBar::resizeEvent(QResizeEvent* AEvent)
{
  TTBar::resizeEvent(AEvent);
  PlaceLabels();
}

void TLBar::AdoptLabels()
{
  QWidget* parent = parentWidget();
  // Shown with the slider unless the slider was explicitly hidden.
  const bool visible = parent && !(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide));
  for (QLabel* label : {FLabel1.data(), FLabel2.data()}) {
    if (!label)
      continue;
    // Qt hides a widget when it is given a new parent, which is why setVisible follows
    // unconditionally. With a null parent the labels become top-level windows, and visible is then
    // false.
    if (label->parentWidget() != parent)
      label->setParent(parent);
    label->setVisible(visible);
  }
  PlaceLabels();
}

void TLBar::FireValueChange()
{
  if (FOnValueChange)
    FOnValueChange(this);
}
