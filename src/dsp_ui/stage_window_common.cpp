/*
 * Shared helpers for the DSP stage windows. Stage windows are positioned centred on their owner
 * and kept on its screen, set to delete themselves on close, and reported through one program-wide
 * events object whose Closed slot runs when any of them is destroyed. ShowStageWindow sizes,
 * centres and shows a window. Preset menus and value bars are built here, and PlaceValueBars lines
 * the bars up in one column.
 */
#include "dsp_ui/stage_window_common.h"

#include "base/localisation.h"
#include "dsp_ui/dpi_units.h"
#include "dsp_ui/l_bar.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

void CenterOnOwner(QWidget* AWindow, QWidget* AOwner)
{
  if (!AWindow)
    return;
  // window() turns an owner that is a child widget into its top-level window.
  QWidget* Owner = AOwner ? AOwner->window() : nullptr;
  QScreen* Screen = Owner ? Owner->screen() : AWindow->screen();
  if (!Screen)
    Screen = QGuiApplication::primaryScreen();
  const QRect Available = Screen ? Screen->availableGeometry() : QRect();
  // A hidden or missing owner gives no useful centre, so the window is centred on the screen's
  // free area.
  const QPoint Center =
      Owner && Owner->isVisible() ? Owner->frameGeometry().center() : Available.center();
  QRect Frame = AWindow->frameGeometry();
  Frame.moveCenter(Center);
  // A window larger than the owner must not end up with its title bar off the screen.
  if (Available.isValid()) {
    // The top-left corner is kept inside the free area. With the area spanning 0 to 1919, a frame
    // 800 wide centred at 1800 would start at 1400; the limit 1919-800+1=1120 moves it to 1120. A
    // frame wider than the area starts at its left edge.
    Frame.moveLeft(qBound(Available.left(), Frame.left(),
                          qMax(Available.left(), Available.right() - Frame.width() + 1)));
    Frame.moveTop(qBound(Available.top(), Frame.top(),
                         qMax(Available.top(), Available.bottom() - Frame.height() + 1)));
  }
  AWindow->move(Frame.topLeft());
}

void SetUpStageWindow(QWidget* AWindow, const QString& AName, const QString& ATitle)
{
  AWindow->setObjectName(AName);
  AWindow->setWindowTitle(ATitle);
  // Closing deletes the window, and its destroyed signal then runs TStageWindowEvents::Closed.
  AWindow->setAttribute(Qt::WA_DeleteOnClose);
  AWindow->setAttribute(Qt::WA_QuitOnClose, false);
  QObject::connect(AWindow, &QObject::destroyed, &StageWindowEvents(), &TStageWindowEvents::Closed);
}

TStageWindowEvents& StageWindowEvents()
{
  // A function-local static: created on first use, one object for the whole program.
  static TStageWindowEvents Events;
  return Events;
}

void ShowStageWindow(QWidget* AWindow, QWidget* AOwner)
{
  // Polishing and adjusting the size first give the final size, which the centring needs.
  AWindow->ensurePolished();
  AWindow->adjustSize();
  CenterOnOwner(AWindow, AOwner);
  AWindow->show();
}

TPresetMenu CreatePresetMenu(QPushButton* AButton)
{
  TPresetMenu Menu;
  // The menu belongs to the button and goes with it; Load and Delete are empty submenus here.
  Menu.pmPreset = new QMenu(AButton);
  Menu.pmPreset->setObjectName(QStringLiteral("pmPreset"));
  Menu.Load1 = Menu.pmPreset->addMenu(QStringLiteral("Load"));
  Menu.Load1->setObjectName(QStringLiteral("Load1"));
  Menu.Save1 = Menu.pmPreset->addAction(QStringLiteral("Save..."));
  Menu.Save1->setObjectName(QStringLiteral("Save1"));
  Menu.Delete1 = Menu.pmPreset->addMenu(QStringLiteral("Delete"));
  Menu.Delete1->setObjectName(QStringLiteral("Delete1"));
  AButton->setMenu(Menu.pmPreset);
  return Menu;
}

TLBar* CreateValueBar(QWidget* AParent, const QString& AName, const QString& ACaption,
                      float AMinValue, float AMaxValue, int APrec, const QString& AUnit,
                      float AValue)
{
  auto* Bar = new TLBar(AParent);
  Bar->setObjectName(AName);
  Bar->BeginLoading();
  Bar->SetPrec(APrec);
  Bar->SetMinValue(AMinValue);
  Bar->SetMaxValue(AMaxValue);
  Bar->Set_unit(AUnit);
  Bar->SetCaption(TranslateText(ACaption));
  // A little air between the slider and its labels; the toolkit's slider has no margin of its
  // own that would keep them apart.
  Bar->SetLabelSpacing(6);
  Bar->setTickPosition(QSlider::NoTicks);
  Bar->SetValue(AValue);
  Bar->EndLoading();
  return Bar;
}

namespace {

// The widest text the value label can show: either end of the range, with its unit.
int WidestValueText(const TLBar* ABar)
{
  const QFontMetrics Metrics = ABar->Label2()->fontMetrics();
  int Widest = 0;
  // Both ends are measured because the longer text may be at either one, such as -60 against 0.
  for (float Value : {ABar->MinValue(), ABar->MaxValue()}) {
    QString Text = QString::number(double(Value), 'f', ABar->Prec());
    Text.replace(QLatin1Char('.'), DecimalSeparator());
    Text += QLatin1Char(' ') + ABar->_unit();
    if (ABar->ShowSign())
      Text.prepend(QLatin1Char('+'));
    Widest = qMax(Widest, Metrics.horizontalAdvance(Text));
  }
  return Widest;
}

} // namespace

// All bars share one left edge after the widest caption and a slider width of 220; the container
// is sized to fit the widest value text.
void PlaceValueBars(QWidget* AContainer, const QList<TLBar*>& ABars)
{
  if (!AContainer || ABars.isEmpty())
    return;
  const auto S = [AContainer](int ASize) { return ScaleFrom96Dpi(AContainer, ASize); };
  const int Spacing = S(ABars.first()->LabelSpacing());
  int CaptionWidth = 0;
  int ValueWidth = 0;
  int Height = S(20);
  for (TLBar* Bar : ABars) {
    Bar->Label1()->adjustSize();
    CaptionWidth = qMax(CaptionWidth, Bar->Label1()->width());
    ValueWidth = qMax(ValueWidth, WidestValueText(Bar));
    Height = qMax(Height, Bar->sizeHint().height());
  }
  const int Margin = S(8);
  // With a caption 90 wide and spacing 6 at 96 dpi, Left is max(64, 8+90+6) = 104.
  const int Left = qMax(S(64), Margin + CaptionWidth + Spacing);
  const int Width = S(220);
  const int Pitch = qMax(S(26), Height + S(6));
  int Top = S(10);
  for (TLBar* Bar : ABars) {
    Bar->setGeometry(Left, Top, Width, Height);
    Top += Pitch;
  }
  // After the loop Top is one pitch past the last bar. With three bars of height 20 and pitch 26,
  // Top is 88, and the height is 88-26+20+6 = 88.
  AContainer->setFixedSize(Left + Width + Spacing + ValueWidth + Margin,
                           Top - Pitch + Height + S(6));
}
