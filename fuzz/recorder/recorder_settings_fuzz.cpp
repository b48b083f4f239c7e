// Feeds arbitrary bytes as recorder.ini to the settings text reader and the recorder's range
// checks.
//
// Besides not crashing, what a load leaves is within the ranges the recorder can write, and it is
// written as text that loads again to the same values.
#include "base/data_folders.h"
#include "recorder/recorder_settings.h"
#include "settings/settings_text.h"

#include <QDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ACondition, const char* AWhat, const QByteArray& AText)
{
  if (ACondition)
    return;
  std::fprintf(stderr, "%s\n--- text ---\n%s\n", AWhat, AText.constData());
  std::abort();
}

bool Same(const TRecorderSettings& A, const TRecorderSettings& B)
{
  return A.TrimThresholdDb == B.TrimThresholdDb && A.TrimPaddingMs == B.TrimPaddingMs &&
         A.TargetLufs == B.TargetLufs && A.CeilingDbtp == B.CeilingDbtp &&
         A.SampleRate == B.SampleRate && A.BitsPerSample == B.BitsPerSample &&
         A.Channels == B.Channels && A.Listen == B.Listen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // No setup.ini there: the language folder resolves to "En" without touching real folders.
  InitProgramFolder(QDir::tempPath() + QStringLiteral("/vexmo-recorder-settings-fuzz-empty/"));
  InitDataFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray Data(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  TRecorderSettings Settings;
  ReadSettingsText(Settings, Data);
  Settings.Sanitise();
  Check(std::isfinite(Settings.TrimThresholdDb) && std::isfinite(Settings.TargetLufs) &&
            std::isfinite(Settings.CeilingDbtp),
        "a level is not a number", Data);
  Check(Settings.SampleRate == 44100 || Settings.SampleRate == 48000, "rate out of range", Data);
  Check(Settings.BitsPerSample == 16 || Settings.BitsPerSample == 24, "bits out of range", Data);
  Check(Settings.Channels >= 0 && Settings.Channels <= 2, "channels out of range", Data);

  // Doubles are written with less than full precision: one round first, then the text is stable.
  const QByteArray First = WriteSettingsText(Settings);
  TRecorderSettings Again;
  Check(!ReadSettingsText(Again, First).Failed(), "written text does not load", First);
  Again.Sanitise();
  const QByteArray Second = WriteSettingsText(Again);
  TRecorderSettings Third;
  Check(!ReadSettingsText(Third, Second).Failed(), "written text does not load", Second);
  Third.Sanitise();
  Check(Same(Again, Third), "values change between save and load", Second);
  return 0;
}
