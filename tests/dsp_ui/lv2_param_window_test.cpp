// The LV2 settings window against Debian's x42 plug-ins: the controls each kind of port gets,
// values going to the stage's Params, and presets.
#include "stage_window_fixture.h"

#include "dsp/lv2_stage.h"
#include "dsp_ui/dsp_window_registry.h"
#include "dsp_ui/lv2_editor.h"
#include "dsp_ui/lv2_param_frm.h"
#include "dsp_ui/stage_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

class LV2ParamWindowTest : public TStageWindowTest
{
protected:
  void TearDown() override
  {
    RegisterLV2ParamWindow({});
    TStageWindowTest::TearDown();
  }

  TLV2ParamFrm* Window(const QString& AUri, const QStringList& AParams)
  {
    Item = Chain.Add();
    Item->SetT(dspPlugin);
    Item->SetPluginType(ptLV2);
    Item->SetPluginPath(AUri);
    Item->SetParams(AParams);
    RegisterStageWindows();
    std::unique_ptr<QWidget> Made = LV2ParamWindowFactory()(Item, nullptr);
    auto* Form = qobject_cast<TLV2ParamFrm*>(Made.get());
    Item->Frm = std::move(Made);
    return Form;
  }

  const TLV2ParamFrm::TRow* Row(TLV2ParamFrm* AForm, const char* ASymbol)
  {
    for (const TLV2ParamFrm::TRow& R : AForm->Rows())
      if (R.Port.Symbol == ASymbol)
        return &R;
    ADD_FAILURE() << ASymbol;
    return nullptr;
  }

  float Param(const char* ASymbol)
  {
    float Value = NAN;
    LV2ParamValue(Item->Params(), ASymbol, Value);
    return Value;
  }

  TDSPItemsC Chain;
  TDSPItemC* Item = nullptr;
};

TEST_F(LV2ParamWindowTest, PortsGetControlsOfTheirKindAndValuesGoToParams)
{
  TLV2ParamFrm* Form = Window("http://gareus.org/oss/lv2/balance", {"trim=4.5", "other=1"});
  ASSERT_NE(Form, nullptr);
  Form->show();
  // A number with its unit, beside a slider, starting at the stored value.
  const auto* Trim = Row(Form, "trim");
  ASSERT_TRUE(Trim && Trim->Number && Trim->Slider);
  EXPECT_EQ(Trim->Number->suffix(), " dB");
  EXPECT_EQ(Trim->Number->minimum(), -20.0);
  EXPECT_EQ(Trim->Number->maximum(), 20.0);
  EXPECT_DOUBLE_EQ(Trim->Number->value(), 4.5);
  EXPECT_EQ(Trim->Number->accessibleName(), "Trim/Gain [dB]");
  Trim->Number->setValue(-6.25);
  EXPECT_EQ(Param("trim"), -6.25f);
  EXPECT_EQ(Trim->Slider->value(), 344); // (-6.25 + 20) / 40 of the way
  Trim->Slider->setValue(1000);
  EXPECT_EQ(Param("trim"), 20.0f);
  EXPECT_DOUBLE_EQ(Trim->Number->value(), 20.0);
  // A switch is a check box; an enumeration a list of its labels.
  const auto* Phase = Row(Form, "phaseL");
  ASSERT_TRUE(Phase && Phase->Toggle);
  EXPECT_FALSE(Phase->Toggle->isChecked());
  Phase->Toggle->click();
  EXPECT_EQ(Param("phaseL"), 1.0f);
  const auto* Mode = Row(Form, "unitygain");
  ASSERT_TRUE(Mode && Mode->Choice);
  ASSERT_EQ(Mode->Choice->count(), 3);
  EXPECT_EQ(Mode->Choice->itemText(0), "Balance");
  Mode->Choice->activated(2);
  EXPECT_EQ(Param("unitygain"), 2.0f);
  // Integers show no decimals; lines of other symbols stay.
  EXPECT_EQ(Row(Form, "delayLeft")->Number->decimals(), 0);
  EXPECT_TRUE(Item->Params().contains("other=1"));
  // No presets: the list says so and cannot be used.
  EXPECT_FALSE(Form->Presets()->isEnabled());
}

TEST_F(LV2ParamWindowTest, ChosenPresetSetsItsValuesAndNamesTheStage)
{
  TLV2ParamFrm* Form = Window("http://gareus.org/oss/lv2/fat1", {"corr=0.1"});
  ASSERT_NE(Form, nullptr);
  QComboBox* Presets = Form->Presets();
  ASSERT_TRUE(Presets->isEnabled());
  const int Live = Presets->findText("Live");
  ASSERT_GT(Live, 0);
  Presets->activated(Live);
  EXPECT_NEAR(Param("corr"), 0.84, 1e-6);
  EXPECT_NEAR(Row(Form, "corr")->Number->value(), 0.84, 1e-3);
  EXPECT_EQ(Item->PresetName(), "Live");
}

TEST_F(LV2ParamWindowTest, ThePluginsOwnWindowIsEmbeddedOnAnXServerOnly)
{
  const QString Eq = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_mono";
  TLV2ParamFrm* Form = Window(Eq, {"g_out=0.5"});
  ASSERT_NE(Form, nullptr);
  Form->show();
  if (QGuiApplication::platformName() != "xcb") {
    // Offscreen there is no X window to put it in: the list is all there is.
    EXPECT_FALSE(Form->EditorButton()->isEnabled());
    return;
  }
  ASSERT_TRUE(Form->EditorButton()->isEnabled());
  Form->EditorButton()->click();
  TLV2Editor* Editor = Form->Editor();
  ASSERT_NE(Editor, nullptr);
  EXPECT_NE(Editor->Widget(), 0u);
  EXPECT_TRUE(Editor->isVisible());
  // The plug-in's window runs its idle handler for a while without taking anything down.
  QTest::qWait(300);
  EXPECT_TRUE(Editor->isVisible());
  // A value set in the list reaches it; the stored one stays as the list says.
  const auto* Gain = Row(Form, "g_out");
  ASSERT_TRUE(Gain && Gain->Number);
  Gain->Number->setValue(2.0);
  QTest::qWait(100);
  EXPECT_EQ(Param("g_out"), 2.0f);
  // Configure again shows the same window.
  Editor->hide();
  Form->EditorButton()->click();
  EXPECT_EQ(Form->Editor(), Editor);
  EXPECT_TRUE(Editor->isVisible());
}

TEST_F(LV2ParamWindowTest, UninstalledPluginSaysSo)
{
  TLV2ParamFrm* Form = Window("http://vexmo.invalid/lv2/gone", {"x=1"});
  ASSERT_NE(Form, nullptr);
  EXPECT_TRUE(Form->Rows().empty());
  EXPECT_EQ(Item->Params(), QStringList{"x=1"});
}

} // namespace
