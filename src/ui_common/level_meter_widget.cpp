/*
 * Draws the readings of a TLevelMeter and puts them into words. A 33 ms timer runs Poll, which
 * copies the per-channel peak, RMS, hold and clip values of up to eight channels and the loudness
 * figures, updates the held true peak, refreshes the accessible description and schedules a
 * repaint. SetMeter resets the shown values and starts or stops the timer. ValueText and LevelText
 * build the spoken forms from the same fields that paintEvent draws, and a left click clears the
 * clip mark.
 */
#include "ui_common/level_meter_widget.h"

#include "audio/level_meter.h"
#include "base/localisation.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using vexmo::audio::TLevelMeter;

namespace {

// Levels at or below -60 dB draw an empty bar.
constexpr float FloorDb = -60.0f;

// 0..1 across the bar for a level in dB.
double Fraction(float ADb)
{
  // The negated test also returns 0 for NaN and for -inf, the value of silence.
  if (!(ADb > FloorDb))
    return 0;
  // The scale is linear in dB: -30 dB gives 30 / 60 = 0.5, 0 dB gives 1, and anything above 0 dB
  // is held at 1.
  return std::min(1.0, static_cast<double>((ADb - FloorDb) / -FloorDb));
}

QString Db(float AValue, const char* AUnit)
{
  // Non-finite values become "-inf"; trimmed drops the trailing space when the unit is empty, as
  // paintEvent passes for the momentary value.
  if (!std::isfinite(AValue))
    return QStringLiteral("-inf %1").arg(QLatin1String(AUnit)).trimmed();
  // The chosen language's number form, whatever the locale.
  return QStringLiteral("%1 %2").arg(FormatDecimal(AValue, 1), QLatin1String(AUnit)).trimmed();
}

} // namespace

TLevelMeterWidget::TLevelMeterWidget(QWidget* AParent) : QWidget(AParent)
{
  setAccessibleName(QStringLiteral("Level meter"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 33 ms gives about thirty readings a second.
  FTimer.setInterval(33);
  connect(&FTimer, &QTimer::timeout, this, &TLevelMeterWidget::Poll);
  // Every channel starts as silence until the first reading.
  std::fill(std::begin(FPeakDb), std::end(FPeakDb), -INFINITY);
  std::fill(std::begin(FRmsDb), std::end(FRmsDb), -INFINITY);
  std::fill(std::begin(FHoldDb), std::end(FHoldDb), -INFINITY);
  std::fill(std::begin(FClip), std::end(FClip), false);
}

void TLevelMeterWidget::SetMeter(TLevelMeter* AMeter)
{
  FMeter = AMeter;
  // Nothing from an earlier meter is shown: no bars until the new meter has been read, and the
  // loudness and true peak start again as silence.
  FChans = 0;
  FMomentary = FShortTerm = FTruePeak = FTruePeakNext = -INFINITY;
  if (FMeter)
    FTimer.start();
  else
    FTimer.stop();
  setAccessibleDescription(ValueText());
  update();
}

void TLevelMeterWidget::SetIdleText(const QString& AText)
{
  FIdleText = TranslateText(AText);
  setAccessibleDescription(ValueText());
  update();
}

void TLevelMeterWidget::Poll()
{
  if (!FMeter)
    return;
  const TLevelMeter::TReading reading = FMeter->Read();
  // Clamped to eight, the size of the per-channel arrays.
  FChans = std::min(reading.Chans, 8u);
  for (unsigned c = 0; c < FChans; ++c) {
    // Between two readings with no audio (a stalled channel) the bar falls, it does not freeze.
    FPeakDb[c] = reading.PeakDb[c];
    FRmsDb[c] = reading.RmsDb[c];
    FHoldDb[c] = reading.HoldDb[c];
    FClip[c] = reading.Clip[c];
  }
  FMomentary = reading.MomentaryLufs;
  FShortTerm = reading.ShortTermLufs;
  // The true peak is shown as the highest of about the last second, so that it can be read.
  FTruePeakNext = std::max(FTruePeakNext, reading.TruePeakDb);
  FTruePeak = std::max(FTruePeak, reading.TruePeakDb);
  if (++FPolls % 30 == 0) {
    FTruePeak = FTruePeakNext;
    FTruePeakNext = -INFINITY;
  }
  setAccessibleDescription(ValueText());
  update();
}

QString TLevelMeterWidget::ValueText() const
{
  if (!FMeter)
    return FIdleText;
  QStringList parts;
  for (unsigned c = 0; c < FChans; ++c)
    parts.append(QStringLiteral("%1%2").arg(
        Db(FPeakDb[c], "dBFS"),
        FClip[c] ? QStringLiteral(" (%1)").arg(TranslateText(QStringLiteral("clipped")))
                 : QString()));
  // The loudness is always listed, even as -inf; the true peak only once it is finite.
  parts.append(QStringLiteral("M %1, S %2").arg(Db(FMomentary, "LUFS"), Db(FShortTerm, "LUFS")));
  if (std::isfinite(FTruePeak))
    parts.append(QStringLiteral("TP %1").arg(Db(FTruePeak, "dBTP")));
  return parts.join(QStringLiteral("; "));
}

QString TLevelMeterWidget::LevelText() const
{
  if (!FMeter)
    return FIdleText;
  float peak = -INFINITY;
  bool clipped = false;
  for (unsigned c = 0; c < FChans; ++c) {
    // The hold values are used rather than the current peaks, so the words give the highest level
    // over the hold time.
    peak = std::max(peak, FHoldDb[c]);
    clipped = clipped || FClip[c];
  }
  return TranslateText(QStringLiteral("Peak %1%2, short-term %3"))
      .arg(Db(peak, "dBFS"),
           clipped ? QStringLiteral(", ") + TranslateText(QStringLiteral("clipped")) : QString(),
           Db(FShortTerm, "LUFS"));
}

QSize TLevelMeterWidget::sizeHint() const
{
  const int line = fontMetrics().height();
  return {200, line * 2 + 8};
}

void TLevelMeterWidget::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  const QRect area = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(area, palette().base());
  painter.setPen(palette().mid().color());
  painter.drawRect(area);
  if (!FMeter) {
    painter.setPen(palette().text().color());
    painter.drawText(area.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::TextWordWrap, FIdleText);
    return;
  }
  const int textHeight = fontMetrics().height();
  // Space for one line of figures is kept below the bars.
  const QRect bars = area.adjusted(2, 2, -2, -textHeight - 2);
  // Raising the count to 1 keeps the division below from dividing by zero when no channel has been
  // read; the loop then draws nothing.
  const unsigned chans = std::max(FChans, 1u);
  // Example: 30 px of bar area and 2 channels give 15 px per channel, each bar 14 px tall with a 1
  // px gap.
  const int barHeight = std::max(1, bars.height() / static_cast<int>(chans));
  for (unsigned c = 0; c < FChans; ++c) {
    const QRect bar(bars.left(), bars.top() + static_cast<int>(c) * barHeight, bars.width(),
                    barHeight - 1);
    const int peak = static_cast<int>(bar.width() * Fraction(FPeakDb[c]));
    const int rms = static_cast<int>(bar.width() * Fraction(FRmsDb[c]));
    const int hold = static_cast<int>(bar.width() * Fraction(FHoldDb[c]));
    // The peak is filled first and the darker RMS over it, since the RMS normally lies below the
    // peak.
    painter.fillRect(QRect(bar.left(), bar.top(), peak, bar.height()), QColor(90, 180, 90));
    painter.fillRect(QRect(bar.left(), bar.top(), rms, bar.height()), QColor(40, 130, 40));
    painter.setPen(QColor(230, 160, 20));
    painter.drawLine(bar.left() + hold, bar.top(), bar.left() + hold, bar.bottom());
    if (FClip[c])
      painter.fillRect(QRect(bar.right() - 5, bar.top(), 6, bar.height()), Qt::red);
  }
  painter.setPen(palette().text().color());
  // Numbers with one unit each, so that the line fits a narrow window.
  QString figures = QStringLiteral("M %1  S %2").arg(Db(FMomentary, ""), Db(FShortTerm, "LUFS"));
  if (std::isfinite(FTruePeak))
    figures += QStringLiteral("  TP %1").arg(Db(FTruePeak, "dBTP"));
  painter.drawText(area.adjusted(4, 0, -4, -1), Qt::AlignLeft | Qt::AlignBottom, figures);
}

void TLevelMeterWidget::mousePressEvent(QMouseEvent* AEvent)
{
  if (FMeter && AEvent->button() == Qt::LeftButton) {
    // Polling right after the reset clears the red mark at once rather than at the next tick.
    FMeter->ResetClip();
    Poll();
  }
  QWidget::mousePressEvent(AEvent);
}
