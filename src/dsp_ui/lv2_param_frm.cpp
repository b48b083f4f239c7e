/*
 * Builds a stage's settings window from the plug-in description that TLV2World fills into FInfo.
 * It has a preset row and one widget row per control port: a check box, a combo box, or a slider
 * paired with a spin box. Widget changes go through SetValue, which stores the value in the item's
 * Params, re-syncs the row's other widget under FUpdating and forwards the value to the plug-in's
 * own window if one is open. ShowValues pushes the stored values back into every row, again under
 * FUpdating, after the window is built, after a preset is applied and after the plug-in window
 * changes a value. Closing only hides the window and signals StageWindowEvents.
 */
#include "dsp_ui/lv2_param_frm.h"

#include "base/message_box.h"
#include "dsp/lv2_stage.h"
#include "dsp_ui/dpi_units.h"
#include "dsp_ui/lv2_editor.h"
#include "dsp_ui/stage_window_common.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The slider runs from 0 to 1000, and the real value is mapped into that range.
constexpr int SliderSteps = 1000;

bool LogScale(const TLV2ControlPort& APort)
{
  // A log scale needs a positive minimum and a rising range, otherwise the log would be undefined
  // or divide by zero.
  return APort.Logarithmic && APort.Min > 0 && APort.Max > APort.Min;
}

int SliderPosition(const TLV2ControlPort& APort, float AValue)
{
  if (APort.Max <= APort.Min)
    return 0;
  const double Value = std::clamp(double(AValue), double(APort.Min), double(APort.Max));
  const double Part = LogScale(APort)
                          ? std::log(Value / APort.Min) / std::log(APort.Max / APort.Min)
                          : (Value - APort.Min) / (APort.Max - APort.Min);
  return int(std::lround(Part * SliderSteps));
}

// The inverse of SliderPosition: on 20..20000 with a log scale, position 500 gives 20 × 1000^0.5 ≈
// 632.5. Integer ports are rounded to a whole number.
float SliderValue(const TLV2ControlPort& APort, int APosition)
{
  const double Part = double(APosition) / SliderSteps;
  double Value = LogScale(APort) ? APort.Min * std::pow(APort.Max / APort.Min, Part)
                                 : APort.Min + (APort.Max - APort.Min) * Part;
  if (APort.Integer)
    Value = std::round(Value);
  return float(Value);
}

// The decimal count depends on the span: a span of 200 gives 1 decimal, 10 gives 2, 0.5 gives 3,
// and an integer port gives 0. An inverted span also gives 3.
int Decimals(const TLV2ControlPort& APort)
{
  if (APort.Integer)
    return 0;
  const double Span = APort.Max - APort.Min;
  return Span >= 100 ? 1 : Span >= 1 ? 2 : 3;
}

} // namespace

TLV2ParamFrm::TLV2ParamFrm(TDSPItemC* AItem, QWidget* AParent)
    : QWidget(AParent, Qt::Window), FItem(AItem)
{
  setObjectName(QStringLiteral("LV2ParamFrm"));
  setWindowTitle(AItem && !AItem->DispName().isEmpty() ? AItem->DispName() : QStringLiteral("LV2"));
  // Hidden or shown, it must not keep the program running once the main window closes.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Escape goes through close(), so it also only hides the window (see closeEvent).
  auto* Close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(Close, &QShortcut::activated, this, &QWidget::close);
  // Without an item FInfo keeps an empty Uri, and Build then adds the "not installed" row.
  if (AItem)
    TLV2World::Get().Describe(AItem->PluginPath(), FInfo);
  Build();
}

TLV2ParamFrm::~TLV2ParamFrm() = default;

void TLV2ParamFrm::OpenEditor()
{
  // The plug-in window is created only once and is reused; a failed Open destroys it and leaves
  // FEditor empty.
  if (!FEditor) {
    TLV2UiInfo Ui;
    if (!LV2X11Ui(FInfo.Uri, Ui))
      return;
    // The callback re-reads every value from Params, so a change made in the plug-in window is not
    // sent back to it.
    auto Editor = std::make_unique<TLV2Editor>(FItem, FInfo, [this] { ShowValues(); });
    QString Error;
    if (!Editor->Open(Ui, Error)) {
      MyMessageBox(Error, QStringLiteral("LV2"), MB_ICONERROR);
      return;
    }
    FEditor = std::move(Editor);
  }
  FEditor->show();
  FEditor->raise();
  FEditor->activateWindow();
}

std::unique_ptr<TLV2ParamFrm> TLV2ParamFrm::Create(TDSPItemC* AItem, QWidget* AOwner)
{
  // Created without a parent; AOwner is used only for centering.
  auto Form = std::make_unique<TLV2ParamFrm>(AItem);
  Form->resize(ScaleFrom96Dpi(Form.get(), 520), ScaleFrom96Dpi(Form.get(), 480));
  CenterOnOwner(Form.get(), AOwner);
  return Form;
}

std::unique_ptr<QWidget> CreateLV2ParamWindow(TDSPItemC* AItem, QWidget* AOwner)
{
  return TLV2ParamFrm::Create(AItem, AOwner);
}

float TLV2ParamFrm::Value(const TLV2ControlPort& APort) const
{
  float Stored = APort.Default;
  if (FItem)
    LV2ParamValue(FItem->Params(), APort.Symbol, Stored);
  return Stored;
}

void TLV2ParamFrm::Build()
{
  auto* Main = new QVBoxLayout(this);
  const int Margin = ScaleFrom96Dpi(this, 6);
  Main->setContentsMargins(Margin, Margin, Margin, Margin);

  auto* PresetRow = new QHBoxLayout;
  auto* PresetLabel = new QLabel(QStringLiteral("&Preset:"), this);
  FPresets = new QComboBox(this);
  FPresets->setObjectName(QStringLiteral("cbPresets"));
  PresetLabel->setBuddy(FPresets);
  FPresetList = TLV2World::Get().Presets(FInfo.Uri);
  // Entry 0 is a placeholder, so preset k sits at combo index k+1; ApplyPreset undoes that offset.
  FPresets->addItem(FPresetList.empty() ? QStringLiteral("(the plugin has no presets)")
                                        : QStringLiteral("(choose a preset)"));
  for (const TLV2Preset& Preset : FPresetList)
    FPresets->addItem(Preset.Label);
  FPresets->setEnabled(!FPresetList.empty());
  // activated fires only on the user's choice, so setting the index in code does not apply a
  // preset.
  connect(FPresets, &QComboBox::activated, this, &TLV2ParamFrm::ApplyPreset);
  PresetRow->addWidget(PresetLabel);
  PresetRow->addWidget(FPresets, 1);
  FEditorButton = new QPushButton(QStringLiteral("Plugin &window..."), this);
  FEditorButton->setObjectName(QStringLiteral("btEditor"));
  TLV2UiInfo Ui;
  // The button needs the xcb platform, an installed plug-in and an X11 UI.
  FEditorButton->setEnabled(QGuiApplication::platformName() == QLatin1String("xcb") &&
                            !FInfo.Uri.isEmpty() && LV2X11Ui(FInfo.Uri, Ui));
  connect(FEditorButton, &QPushButton::clicked, this, &TLV2ParamFrm::OpenEditor);
  PresetRow->addWidget(FEditorButton);
  Main->addLayout(PresetRow);

  FScroll = new QScrollArea(this);
  FScroll->setObjectName(QStringLiteral("sbParams"));
  FScroll->setWidgetResizable(true);
  auto* Panel = new QWidget;
  auto* Form = new QFormLayout(Panel);
  if (FInfo.Uri.isEmpty())
    Form->addRow(new QLabel(QStringLiteral("The plugin %1 is not installed.")
                                .arg(FItem ? FItem->PluginPath() : QString())));
  // Sized before the loop so every handler can capture the index i; the vector is never resized
  // afterwards.
  FRows.resize(FInfo.Controls.size());
  for (size_t i = 0; i < FInfo.Controls.size(); ++i) {
    TRow& Row = FRows[i];
    Row.Port = FInfo.Controls[i];
    const TLV2ControlPort& P = Row.Port;
    // Only slider rows show the unit in the label text; their spin box also gets it as a suffix.
    const QString Name = P.Unit.isEmpty() || P.Toggled || P.Enumeration
                             ? P.Name
                             : QStringLiteral("%1 (%2)").arg(P.Name, P.Unit);
    if (P.Toggled) {
      Row.Toggle = new QCheckBox(P.Name, Panel);
      Row.Toggle->setObjectName(QStringLiteral("ch_") + P.Symbol);
      connect(Row.Toggle, &QCheckBox::toggled, this,
              [this, i](bool AOn) { SetValue(i, AOn ? 1.0f : 0.0f); });
      Form->addRow(Row.Toggle);
      continue;
    }
    auto* Label = new QLabel(Name + QLatin1Char(':'), Panel);
    // An enumeration without scale points falls through to a slider row.
    if (P.Enumeration && !P.ScalePoints.empty()) {
      Row.Choice = new QComboBox(Panel);
      Row.Choice->setObjectName(QStringLiteral("cb_") + P.Symbol);
      for (const auto& [Value, Text] : P.ScalePoints)
        Row.Choice->addItem(Text, double(Value));
      connect(Row.Choice, &QComboBox::activated, this, [this, i](int AIndex) {
        SetValue(i, float(FRows[i].Choice->itemData(AIndex).toDouble()));
      });
      Label->setBuddy(Row.Choice);
      Form->addRow(Label, Row.Choice);
      continue;
    }
    auto* Line = new QHBoxLayout;
    Row.Slider = new QSlider(Qt::Horizontal, Panel);
    Row.Slider->setObjectName(QStringLiteral("tb_") + P.Symbol);
    Row.Slider->setRange(0, SliderSteps);
    // The number field beside it is the keyboard's and the screen reader's way in.
    Row.Slider->setFocusPolicy(Qt::NoFocus);
    Row.Number = new QDoubleSpinBox(Panel);
    Row.Number->setObjectName(QStringLiteral("ed_") + P.Symbol);
    Row.Number->setDecimals(Decimals(P));
    // std::max keeps a valid range when the port's maximum is below its minimum.
    Row.Number->setRange(P.Min, std::max(P.Max, P.Min));
    // The step is one unit of the second-to-last shown decimal: 2 decimals give 0.1, 1 decimal
    // gives 1, and 3 decimals give 0.01.
    Row.Number->setSingleStep(P.Integer ? 1.0 : std::pow(10.0, 1 - Decimals(P)));
    if (!P.Unit.isEmpty())
      Row.Number->setSuffix(QLatin1Char(' ') + P.Unit);
    Row.Number->setAccessibleName(P.Name);
    // valueChanged is emitted only once typing is finished, not on every keystroke.
    Row.Number->setKeyboardTracking(false);
    connect(Row.Slider, &QSlider::valueChanged, this, [this, i](int APosition) {
      // Programmatic updates from ShowValues and SetValue are ignored here, so the two widgets do
      // not loop through each other.
      if (!FUpdating)
        SetValue(i, SliderValue(FRows[i].Port, APosition));
    });
    connect(Row.Number, &QDoubleSpinBox::valueChanged, this, [this, i](double AValue) {
      if (!FUpdating)
        SetValue(i, float(AValue));
    });
    Line->addWidget(Row.Slider, 1);
    Line->addWidget(Row.Number);
    Label->setBuddy(Row.Number);
    Form->addRow(Label, Line);
  }
  FScroll->setWidget(Panel);
  Main->addWidget(FScroll, 1);
  ShowValues();
}

void TLV2ParamFrm::ShowValues()
{
  FUpdating = true;
  for (TRow& Row : FRows) {
    const float V = Value(Row.Port);
    // Toggles have no FUpdating check, so their signals are blocked instead. Choices are safe
    // because setCurrentIndex does not emit activated.
    if (Row.Toggle) {
      const QSignalBlocker Block(Row.Toggle);
      Row.Toggle->setChecked(V > 0.5f);
    }
    if (Row.Choice) {
      // Chooses the scale point nearest to the stored value; on a tie the earlier entry wins.
      int Best = 0;
      for (int i = 1; i < Row.Choice->count(); ++i)
        if (std::fabs(Row.Choice->itemData(i).toDouble() - V) <
            std::fabs(Row.Choice->itemData(Best).toDouble() - V))
          Best = i;
      Row.Choice->setCurrentIndex(Best);
    }
    if (Row.Slider)
      Row.Slider->setValue(SliderPosition(Row.Port, V));
    if (Row.Number)
      Row.Number->setValue(V);
  }
  FUpdating = false;
}

void TLV2ParamFrm::SetValue(size_t ARow, float AValue)
{
  // An unknown row or a missing item changes nothing, including the plug-in window.
  if (!FItem || ARow >= FRows.size())
    return;
  SetLV2StageParam(*FItem, FRows[ARow].Port.Symbol, AValue);
  // The slider and the number show the same value.
  TRow& Row = FRows[ARow];
  // Both setters below would otherwise call SetValue again through their valueChanged handlers.
  FUpdating = true;
  if (Row.Slider)
    Row.Slider->setValue(SliderPosition(Row.Port, AValue));
  // Leaves the spin box alone when it was the source of the change. When the slider was the
  // source, the spin box rounds the value to its own decimals.
  if (Row.Number && std::fabs(Row.Number->value() - AValue) > 1e-6)
    Row.Number->setValue(AValue);
  FUpdating = false;
  if (FEditor)
    FEditor->ShowValue(Row.Port.Index, AValue);
}

void TLV2ParamFrm::ApplyPreset(int AIndex)
{
  // Index 0 is the placeholder; index k maps to FPresetList[k-1].
  if (!FItem || AIndex < 1 || size_t(AIndex) > FPresetList.size())
    return;
  const TLV2Preset& Preset = FPresetList[size_t(AIndex - 1)];
  // The preset name is only recorded on success, but the rows are refreshed either way.
  if (ApplyLV2Preset(*FItem, Preset.Uri))
    FItem->SetPresetName(Preset.Label);
  ShowValues();
  if (FEditor)
    for (const TRow& Row : FRows)
      FEditor->ShowValue(Row.Port.Index, Value(Row.Port));
}

void TLV2ParamFrm::closeEvent(QCloseEvent* AEvent)
{
  // The window object stays alive, keeping its editor and its widgets for the next time it is
  // shown.
  AEvent->ignore();
  hide();
  // The edits are in the stage's Params: whoever keeps the chain may store it now.
  Q_EMIT StageWindowEvents().Closed();
}
