/*
 * Reads, checks and writes the recorder's settings in recorder.ini in the data folder. Read loads
 * what lines it can, records a problem message when the file is damaged and then clamps every
 * value through Sanitise. When reading failed, Save deliberately does nothing so the damaged file
 * stays as it is until mended. Call Read before Save, since Read sets the flag Save obeys.
 */
#include "recorder/recorder_settings.h"

#include "base/data_folders.h"
#include "base/message_box.h"
#include "settings/settings_file.h"

#include <QFileInfo>
#include <cmath>

void TRecorderSettings::DefineProperties(TPropertyList& AList)
{
  TSettingsRecord::DefineProperties(AList);
  AList.Double("TrimThreshold", &TrimThresholdDb);
  AList.Integer("TrimPadding", &TrimPaddingMs);
  AList.Double("TargetLoudness", &TargetLufs);
  AList.Double("TruePeakCeiling", &CeilingDbtp);
  AList.Integer("SampleRate", &SampleRate);
  AList.Integer("BitsPerSample", &BitsPerSample);
  AList.Integer("Channels", &Channels);
  AList.Boolean("Listen", &Listen);
}

QString TRecorderSettings::FileName()
{
  return DataFolder() + QStringLiteral("recorder.ini");
}

void TRecorderSettings::Read()
{
  FReadProblem.clear();
  FLeaveFile = false;
  const QString Name = FileName();
  RestoreSettingsFile(Name, true);
  if (QFileInfo::exists(Name)) {
    QList<int> Skipped;
    const TSettingsError Error = LoadSettingsFileSkippingBadLines(*this, Name, &Skipped);
    if (Error.Failed()) {
      // Set on any failed load, even a partial one, so Save will not overwrite lines the user
      // still has to mend.
      FLeaveFile = true;
      const QString Keep = QStringLiteral("quillon leaves the file as it is until it is mended.");
      if (!Skipped.isEmpty()) {
        QStringList Lines;
        for (const int Line : Skipped)
          Lines << QString::number(Line);
        FReadProblem =
            QStringLiteral("recorder.ini: %1 %2 cannot be read (%3); the other "
                           "settings were read. %4")
                .arg(Skipped.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                     Lines.join(QStringLiteral(", ")), Error.Message, Keep);
      } else {
        // Nothing of it could be read (a failed load leaves the record as it was): the last good
        // copy, when there is one.
        const bool FromBackup = QFileInfo::exists(BackupFileName(Name)) &&
                                !LoadSettingsFile(*this, BackupFileName(Name)).Failed();
        // FromBackup only decides the wording; on failure the record keeps the backup's values or
        // its defaults.
        FReadProblem = QStringLiteral("recorder.ini cannot be read (%1); quillon uses %2. %3")
                           .arg(Error.Message,
                                FromBackup ? QStringLiteral("its backup copy")
                                           : QStringLiteral("its default settings"),
                                Keep);
      }
    }
  }
  // Runs whether or not the file existed or loaded, so values from a partly read file or a backup
  // are also checked.
  Sanitise();
}

bool TRecorderSettings::Save()
{
  // Reports success even though nothing is written, so callers treat a left-alone file as no
  // error.
  if (FLeaveFile)
    return true;
  return SaveBackedUpSettingsFile(*this, FileName(), QStringLiteral("recorder.ini"));
}

void TRecorderSettings::Sanitise()
{
  // A default-constructed record supplies each field's fallback; each field is checked on its own,
  // e.g. TrimThresholdDb of 5 is above 0 and NaN fails isfinite, so either becomes the default.
  const TRecorderSettings Defaults;
  if (!std::isfinite(TrimThresholdDb) || TrimThresholdDb > 0 || TrimThresholdDb < -120)
    TrimThresholdDb = Defaults.TrimThresholdDb;
  if (TrimPaddingMs < 0 || TrimPaddingMs > 10000)
    TrimPaddingMs = Defaults.TrimPaddingMs;
  if (!std::isfinite(TargetLufs) || TargetLufs > 0 || TargetLufs < -70)
    TargetLufs = Defaults.TargetLufs;
  if (!std::isfinite(CeilingDbtp) || CeilingDbtp > 0 || CeilingDbtp < -20)
    CeilingDbtp = Defaults.CeilingDbtp;
  // Only 44100 and 48000 are kept; 96000, for example, falls back to the default rate.
  if (SampleRate != 44100 && SampleRate != 48000)
    SampleRate = Defaults.SampleRate;
  if (BitsPerSample != 16 && BitsPerSample != 24)
    BitsPerSample = Defaults.BitsPerSample;
  if (Channels < 0 || Channels > 2)
    Channels = Defaults.Channels;
}
