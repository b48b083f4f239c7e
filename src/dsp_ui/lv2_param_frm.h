// The settings window of an LV2 stage: the plug-in's presets, and a row for each control input
// of the plug-in, shown as what it is: a check box for a switch, a list for an enumeration, and
// otherwise a slider beside a number field that reads out the value with its unit. Values go to
// the stage's Params at once and to the plug-in when it runs; the window needs no running
// plug-in. A plug-in's own X11 window opens beside it on request (lv2_editor.h).
#pragma once

#include "dsp/lv2_host.h"
#include "settings/dsp_items.h"

#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QPushButton;
class TLV2Editor;
class QCheckBox;
class QDoubleSpinBox;
class QScrollArea;
class QSlider;

class TLV2ParamFrm : public QWidget
{
  Q_OBJECT

public:
  // The window for AItem (an LV2 stage), centred on AOwner; not shown yet.
  static std::unique_ptr<TLV2ParamFrm> Create(TDSPItemC* AItem, QWidget* AOwner);
  explicit TLV2ParamFrm(TDSPItemC* AItem, QWidget* AParent = nullptr);
  ~TLV2ParamFrm() override;

  // One row per control input, in the plug-in's order; the unused controls are null.
  struct TRow
  {
    TLV2ControlPort Port;
    QCheckBox* Toggle = nullptr;
    QComboBox* Choice = nullptr;
    QSlider* Slider = nullptr;
    QDoubleSpinBox* Number = nullptr;
  };
  const std::vector<TRow>& Rows() const { return FRows; }
  // The preset list; entry 0 stands for "none chosen".
  QComboBox* Presets() const { return FPresets; }
  // Applies the preset at AIndex of the list (as choosing it does).
  void ApplyPreset(int AIndex);
  // "Plugin window...": enabled where the plug-in has an X11 window and the program runs on an
  // X server; opens (or shows again) the plug-in's own window.
  QPushButton* EditorButton() const { return FEditorButton; }
  void OpenEditor();
  TLV2Editor* Editor() const { return FEditor.get(); }

protected:
  // The title bar's close button hides the window; the next Configure shows it again.
  void closeEvent(QCloseEvent* AEvent) override;

private:
  void Build();
  void ShowValues();
  void SetValue(size_t ARow, float AValue);
  float Value(const TLV2ControlPort& APort) const;

  TDSPItemC* FItem;
  TLV2PluginInfo FInfo;
  std::vector<TLV2Preset> FPresetList;
  std::vector<TRow> FRows;
  QComboBox* FPresets = nullptr;
  QPushButton* FEditorButton = nullptr;
  std::unique_ptr<TLV2Editor> FEditor;
  QScrollArea* FScroll = nullptr;
  bool FUpdating = false;
};

// The factory the chain editor calls through the window registry.
std::unique_ptr<QWidget> CreateLV2ParamWindow(TDSPItemC* AItem, QWidget* AOwner);
