/*
 * Holds the system settings record: the constructors seed defaults, DefineProperties names the
 * stored properties in written order (base class first), and LangDir settles the language folder
 * on first use. Read loads system.ini through its backup, reconciles the stored language with
 * setup.ini, then pads Inputs to four entries; Save writes it back.
 */
#include "settings/system_ini.h"

#include "base/data_folders.h"
#include "base/ini_file.h"
#include "base/localisation.h"
#include "settings/settings_file.h"

TSystemIni* SystemIni = nullptr;

namespace {

// Where the system keeps VST plug-ins.
const QString DefaultVSTFolder = QStringLiteral("/usr/lib/vst/");

// setup.ini's [Setup] Language as written; empty without one.
QString SetupIniLanguage()
{
  return TIniFile(ProgramFolder() + QStringLiteral("setup.ini"))
      .ReadString(QStringLiteral("Setup"), QStringLiteral("Language"));
}

// The constructor makes one equalizer band per entry, twelve in all, whatever BandsNum holds.
constexpr int CenterFrequencies[] = {31,   62,   125,  250,   500,   1000,
                                     2000, 4000, 8000, 16000, 18000, 20000};

constexpr int InputCount = 4;

} // namespace

TSystemIniBase::TSystemIniBase() : FVSTFolder{DefaultVSTFolder}
{
  for (int Frequency : CenterFrequencies)
    FEQBands.Add()->SetCenterFreq(Frequency);
}

TSystemIniBase::~TSystemIniBase() = default;

void TSystemIniBase::DefineProperties(TPropertyList& AList)
{
  TSettingsRecord::DefineProperties(AList);
  AList.Boolean("AllowWinampPlugins", &FAllowWinampPlugins);
  AList.Boolean("AllowVstPlugins", &FAllowVstPlugins);
  // The last argument is the value left out of the text; false here, so the flag is written only
  // when on.
  AList.Boolean("AllowLV2Plugins", &FAllowLV2Plugins, false);
  AList.StringList("VSTFolder", &FVSTFolder);
  AList.String("VSTSkipSettings", &FVSTSkipSettings);
  AList.Integer("BandsNum", &FBandsNum);
  AList.Collection("EQBands", &FEQBands);
  AList.Single("Bandwidth", &FBandwidth);
  AList.Integer("EQRange", &FEQRange);
}

TSystemIni::TSystemIni()
    : FLangDir(QStringLiteral("/")), FStreamUserAgent(QStringLiteral("Airlume"))
{
  TInputDevice* Microphone = FInputs.Add();
  Microphone->SetMethod(DeviceMethodUnconfigured);
  Microphone->SetKeepAlive(true);
  for (int I = 1; I < InputCount; ++I)
    FInputs.Add()->SetStereo(true);
}

TSystemIni::~TSystemIni() = default;

void TSystemIni::DefineProperties(TPropertyList& AList)
{
  TSystemIniBase::DefineProperties(AList);
  // Going through LangDir rather than the field means saving never writes the unchosen "/": it is
  // resolved first.
  AList.String(
      "LangDir", [this] { return LangDir(); },
      [this](const QString& AValue) { SetLangDir(AValue); });
  AList.String("SetupLanguage", &FSetupLanguage);
  AList.Collection("Inputs", &FInputs);
  AList.Boolean("ScreenReaderMode", &FScreenReaderMode);
  AList.Boolean("ScreenReaderVSTTextUI", &FScreenReaderVSTTextUI);
  AList.Boolean("ScreenReaderAnnouncements", &FScreenReaderAnnouncements, true);
  AList.String("StreamUserAgent", &FStreamUserAgent);
}

QString TSystemIni::LangDir()
{
  if (FLangDir != QLatin1String("/"))
    return FLangDir;
  // Set before the lookup so "En" stays when setup.ini's language has no folder.
  FLangDir = QStringLiteral("En");
  const QString Language =
      TIniFile(ProgramFolder() + QStringLiteral("setup.ini"))
          .ReadString(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("En"));
  // Read without a default, unlike the line above, so it stays empty when setup.ini names no
  // language and is then not written.
  FSetupLanguage = SetupIniLanguage();
  // The folder's own spelling is stored, so the language file is found where names are
  // case-sensitive.
  const QString Folder = FindLanguageFolder(Language);
  if (!Folder.isEmpty())
    FLangDir = Folder;
  return FLangDir;
}

QString TSystemIni::FileName()
{
  return DataFolder() + QStringLiteral("system.ini");
}

void TSystemIni::Read()
{
  ReadBackedUpSettingsFile(*this, FileName());
  // A language chosen in setup.ini after the stored one was chosen wins (see LangDir).
  if (FLangDir != QLatin1String("/")) {
    const QString Setup = SetupIniLanguage();
    // Compared ignoring case: stored "fr" against setup.ini "FR" takes nothing, while "de" after
    // "fr" switches to de's folder when one is found.
    if (!Setup.isEmpty() && Setup.compare(FSetupLanguage, Qt::CaseInsensitive) != 0) {
      const QString Folder = FindLanguageFolder(Setup);
      if (!Folder.isEmpty())
        FLangDir = Folder;
    }
    // Noted even when no folder was found, so the same setup.ini language is not tried again at
    // every start.
    FSetupLanguage = Setup;
  }
  // A file with fewer inputs still yields entry 0, the microphone; added entries keep their type's
  // defaults.
  while (FInputs.Count() < InputCount)
    FInputs.Add();
}

void TSystemIni::Save()
{
  SaveBackedUpSettingsFile(*this, FileName(), QStringLiteral("system.ini"));
}
