// Vexmo in the presenter's language: every text of its windows comes from the language file,
// and numbers and dates are shown as that language writes them.
#include "app/app_hooks.h"
#include "app/startup.h"
#include "base/localisation.h"
#include "dsp_ui/compressor_dsp_frm.h"
#include "dsp_ui/dsp_manager_fr.h"
#include "dsp_ui/eq_dsp_frm.h"
#include "dsp_ui/mic_dsp_frm.h"
#include "program/program_startup.h"
#include "settings/dsp_items.h"
#include "settings_ui/settings_frm.h"
#include "support/app_fixture.h"
#include "support/visible_texts.h"

#include <QListView>
#include <QToolButton>

namespace {

using vexmo::test::InstallLanguage;
using vexmo::test::UntranslatedTexts;
using vexmo::test::VisibleTexts;

class TLanguageWindows : public TAppFixture
{
protected:
  void TearDown() override
  {
    TCompressorDSPFrm::CloseOpen();
    TEqDSPFrm::CloseOpen();
    SetMicDSPWindowFactory(nullptr);
    SetLanguageDir(QStringLiteral("En"));
    LoadMessages();
    TAppFixture::TearDown();
  }

  static void AddStage(TIntDSPKind AKind, const QString& AName)
  {
    TDSPItemC* Item = PlayerIni->MicDSPList().Add();
    Item->SetT(dspIntegrated);
    Item->SetIntDSPKind(AKind);
    Item->SetDispName(AName);
    Item->SetState(psActive);
  }

  // The texts of the main window (after a refresh that failed, so that the status line and the
  // stale mark show), the Settings dialog, the DSP window and two of its stage windows.
  QMap<QString, QString> WindowTexts(const QString& ALanguage, const TStationServer& AStation)
  {
    SetLanguageDir(ALanguage);
    LoadMessages();
    const auto Settle = [] {
      for (int I = 0; I < 3; ++I)
        QCoreApplication::processEvents();
    };
    TMainFrm* Main = ShowMainWindow();
    EXPECT_TRUE(WaitUntil([Main] { return Main->Model()->rowCount() == 3; }));
    // A port nobody listens on: the refresh fails.
    Settings->SetPort(1);
    EXPECT_TRUE(Refresh(Main));
    Settle();
    QMap<QString, QString> Texts = VisibleTexts(Main, QStringLiteral("main/"));

    Main->btSettingsClick();
    auto* Settings = Main->findChild<TSettingsFrm*>();
    EXPECT_NE(Settings, nullptr);
    if (Settings) {
      Settle();
      Texts.insert(VisibleTexts(Settings, QStringLiteral("settings/")));
      Settings->reject();
    }

    auto* Mic = qobject_cast<TMicDSPFrm*>(Main->MicDSPWindow());
    EXPECT_NE(Mic, nullptr);
    if (Mic) {
      Main->btDSPClick();
      Settle();
      Texts.insert(VisibleTexts(Mic, QStringLiteral("dsp/")));
      QListView* List = Mic->DSPManagerFr()->lDSP;
      for (int Row = 0; Row < List->model()->rowCount(); ++Row) {
        List->setCurrentIndex(List->model()->index(Row, 0));
        Texts.insert(QStringLiteral("dsp/stage%1").arg(Row),
                     List->model()->index(Row, 0).data().toString());
        Mic->DSPManagerFr()->btDSPConfig->click();
        Settle();
      }
      if (QWidget* Compressor = TCompressorDSPFrm::OpenWindow())
        Texts.insert(VisibleTexts(Compressor, QStringLiteral("compressor/")));
      else
        ADD_FAILURE() << "no compressor window";
      if (QWidget* Equalizer = TEqDSPFrm::OpenWindow())
        Texts.insert(VisibleTexts(Equalizer, QStringLiteral("equalizer/")));
      else
        ADD_FAILURE() << "no equalizer window";
      TCompressorDSPFrm::CloseOpen();
      TEqDSPFrm::CloseOpen();
      Mic->reject();
    }
    // The settings written at the end are the station's again, for the next window.
    ConnectTo(AStation);
    CloseAndDestroy(Main);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Texts;
  }
};

TEST_F(TLanguageWindows, AGermanVexmoShowsNoEnglishTextAndWritesNumbersAndDatesTheGermanWay)
{
  ASSERT_TRUE(InstallLanguage(Folder(), QStringLiteral("En")));
  ASSERT_TRUE(InstallLanguage(Folder(), QStringLiteral("De")));
  InstallWindowHooks();
  SetPluginSetupHook(nullptr);
  AddStage(dspCompressor, QStringLiteral("Compressor"));
  AddStage(dspEqualizer, QStringLiteral("Equalizer"));
  const TStationServer& Station = StartStation(Entries(3));
  ConnectTo(Station);

  const QMap<QString, QString> English = WindowTexts(QStringLiteral("En"), Station);
  const QMap<QString, QString> German = WindowTexts(QStringLiteral("De"), Station);
  // Both runs showed the same things; a translation does not hide or add a control.
  EXPECT_EQ(Str(QStringList(English.keys()).join(QLatin1Char('\n'))),
            Str(QStringList(German.keys()).join(QLatin1Char('\n'))));
  ASSERT_GT(English.size(), 60);
  EXPECT_EQ(Str(UntranslatedTexts(English, German).join(QLatin1Char('\n'))), "");
  // A few that must be there, as a presenter reads them.
  EXPECT_EQ(Str(German.value(QStringLiteral("dsp/stage0"))), "Kompressor");
  EXPECT_EQ(Str(German.value(QStringLiteral("settings/gbLanguage:text"))), "Sprache");
  // Key names as a German keyboard has them.
  EXPECT_EQ(Str(German.value(QStringLiteral("main/QWidget#0/FlowPanel1/btRecord:tip"))),
            "Moderation aufnehmen (Strg+R)");

  // Every number with decimals in English has a decimal comma in German, never a point.
  const QRegularExpression PointDecimal(QStringLiteral("(?<![\\d.])\\d+\\.\\d+(?![\\d.])"));
  const QRegularExpression CommaDecimal(QStringLiteral("\\d+,\\d+"));
  int Numbers = 0;
  for (auto It = English.cbegin(); It != English.cend(); ++It) {
    if (!It.value().contains(PointDecimal))
      continue;
    ++Numbers;
    const QString Shown = German.value(It.key());
    EXPECT_FALSE(Shown.contains(PointDecimal)) << Str(It.key()) << ": " << Str(Shown);
    EXPECT_TRUE(Shown.contains(CommaDecimal)) << Str(It.key()) << ": " << Str(Shown);
  }
  EXPECT_GT(Numbers, 0);
  // The stale playlist's tool tip tells the day with its four-digit year.
  EXPECT_TRUE(German.value(QStringLiteral("main/QStatusBar#0/StaleLabel:tip"))
                  .contains(QRegularExpression(QStringLiteral("\\b\\d\\d\\.\\d\\d\\.\\d{4}\\b"))))
      << Str(German.value(QStringLiteral("main/QStatusBar#0/StaleLabel:tip")));
}

} // namespace
