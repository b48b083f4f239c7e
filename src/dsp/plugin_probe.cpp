/*
 * Runs a helper program as a child process to examine plug-in files and to list LV2 plug-ins, and
 * keeps what it reports in ini files of a data folder. ProbePluginFiles hands the helper every
 * remaining path, waits for its JSON "ready" line, then reads one JSON answer line per path in
 * order; after a crash, an exit or a timeout it starts a fresh child with the paths after the
 * culprit. ListLV2PluginsCached reuses lv2plugins.ini while a SHA-1 fingerprint of the bundle
 * folders and manifests still matches. TPluginProbeCache keys results by kind and path, guarded by
 * the examined file's size and modification time. The helper path and the per-file time limit are
 * globals shared by every call.
 */
#include "dsp/plugin_probe.h"

#include "base/data_folders.h"
#include "base/ini_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

namespace {

// Empty means the default helper in the program folder (see PluginProbeProgram).
QString GProgram;
// Milliseconds per file; also the grace period a child gets to exit after its last answer.
int GTimeLimit = 10000;

const QString CacheFileName = QStringLiteral("pluginprobe.ini");

TPluginProbeResult Failed(const QString& AError)
{
  TPluginProbeResult Result;
  Result.Status = TPluginProbeResult::prFailed;
  Result.Error = AError;
  return Result;
}

// How long the helper may take to start and load the bridge.
constexpr int CStartLimit = 60000;

// A line that is not JSON, or has no "status", reads as an empty string and so is not ready.
bool IsReady(const QByteArray& ALine)
{
  return QJsonDocument::fromJson(ALine).object().value(QStringLiteral("status")).toString() ==
         QLatin1String("ready");
}

// Only the first line counts: if it is anything but "ready", this returns false at once without
// reading further.
bool WaitUntilReady(QProcess& AChild)
{
  QDeadlineTimer Deadline(CStartLimit);
  for (;;) {
    if (AChild.canReadLine())
      return IsReady(AChild.readLine().trimmed());
    if (AChild.state() == QProcess::NotRunning || Deadline.hasExpired())
      return false;
    // At least 1 ms, so the wait never gets a negative value, which Qt takes as no time limit.
    AChild.waitForReadyRead(int(std::max<qint64>(1, Deadline.remainingTime())));
  }
}

// Missing fields read as empty strings or 0; an unparsable line or an unknown status becomes a
// failure with a generic text.
TPluginProbeResult ParseAnswer(const QByteArray& ALine)
{
  const QJsonObject Answer = QJsonDocument::fromJson(ALine).object();
  const QString Status = Answer.value(QStringLiteral("status")).toString();
  TPluginProbeResult Result;
  if (Status == QLatin1String("ok")) {
    Result.Status = TPluginProbeResult::prOk;
    Result.Vendor = Answer.value(QStringLiteral("vendor")).toString();
    Result.Effect = Answer.value(QStringLiteral("effect")).toString();
    Result.Params = Answer.value(QStringLiteral("params")).toInt();
    Result.Name = Answer.value(QStringLiteral("name")).toString();
  } else if (Status == QLatin1String("none")) {
    Result.Status = TPluginProbeResult::prNone;
  } else if (Status == QLatin1String("error")) {
    Result = Failed(Answer.value(QStringLiteral("error")).toString());
  } else {
    Result = Failed(QStringLiteral("the examination gave no usable answer"));
  }
  return Result;
}

// Any kind other than VST or LV2 is written as "DSP"; the cache constructor maps these three names
// back.
const char* KindName(TPluginType AKind)
{
  return AKind == ptVST ? "VST" : AKind == ptLV2 ? "LV2" : "DSP";
}

// The default case covers prFailed; these are the names the cache constructor accepts.
const char* StatusName(TPluginProbeResult::TStatus AStatus)
{
  switch (AStatus) {
  case TPluginProbeResult::prOk:
    return "ok";
  case TPluginProbeResult::prNone:
    return "none";
  default:
    return "failed";
  }
}

} // namespace

QString PluginProbeProgram()
{
  return GProgram.isEmpty() ? ProgramFolder() + QStringLiteral("vexmo-plugin-probe") : GProgram;
}

void SetPluginProbeProgram(const QString& AProgram)
{
  GProgram = AProgram;
}

int PluginProbeTimeLimit()
{
  return GTimeLimit;
}

void SetPluginProbeTimeLimit(int AMilliseconds)
{
  GTimeLimit = AMilliseconds;
}

// Results is sized up front and Next is the index of the first path without a result. For example,
// with five paths where the third crashes, the first child answers paths 0 and 1, path 2 is
// failed, and a second child is started with paths 3 and 4 only.
std::vector<TPluginProbeResult> ProbePluginFiles(TPluginType AKind, const QStringList& APaths,
                                                 const QString& ABridge, QString* AStartError)
{
  std::vector<TPluginProbeResult> Results(static_cast<size_t>(APaths.size()));
  qsizetype Next = 0;
  // Fills every path still without a result with the same error; results already answered by an
  // earlier child are kept.
  const auto FailRest = [&](const QString& AError) {
    for (; Next < APaths.size(); ++Next)
      Results[static_cast<size_t>(Next)] = Failed(AError);
    if (AStartError)
      *AStartError = AError;
  };
  // One child examines the files in order; after a crash or a hang a fresh one goes on with the
  // files after the culprit.
  while (Next < APaths.size()) {
    QProcess Child;
    // Answers come only on standard output; standard error is discarded.
    Child.setStandardErrorFile(QProcess::nullDevice());
    // The names need no display; without one, plug-ins do not build their editors to report
    // the editor's size.
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Child.setProcessEnvironment(Environment);
    QStringList Arguments;
    if (AKind == ptVST)
      Arguments << QStringLiteral("--vst") << ABridge;
    else if (AKind == ptLV2)
      Arguments << QStringLiteral("--lv2");
    else
      Arguments << QStringLiteral("--winamp");
    // Only the paths not yet answered, so a restarted child skips the culprit and everything
    // before it.
    Arguments += APaths.mid(Next);
    Child.start(PluginProbeProgram(), Arguments, QIODevice::ReadOnly);
    const QString Name = QFileInfo(PluginProbeProgram()).fileName();
    if (!Child.waitForStarted(CStartLimit)) {
      FailRest(QStringLiteral("%1 could not be started: %2").arg(Name, Child.errorString()));
      break;
    }
    // The time limit counts from the helper's "ready": starting a process on a busy machine may
    // take longer than a plug-in is given.
    if (!WaitUntilReady(Child)) {
      // Killed and reaped before the message is chosen: the "ended with status" text applies only
      // when the child had already exited normally with a nonzero code; after the kill itself the
      // exit counts as a crash.
      Child.kill();
      Child.waitForFinished(-1);
      FailRest(Child.exitStatus() == QProcess::NormalExit && Child.exitCode() != 0
                   ? QStringLiteral("%1 ended with status %2")
                         .arg(Name, QString::number(Child.exitCode()))
                   : QStringLiteral("%1 did not start properly").arg(Name));
      break;
    }
    // Reset after each answer, so each file gets the full limit rather than the whole batch
    // sharing it.
    QDeadlineTimer Deadline(GTimeLimit);
    bool Restart = false;
    while (Next < APaths.size() && !Restart) {
      if (Child.canReadLine()) {
        // Answers are matched to paths purely by order: the Nth line belongs to the Nth path given
        // to this child.
        Results[static_cast<size_t>(Next++)] = ParseAnswer(Child.readLine().trimmed());
        Deadline.setRemainingTime(GTimeLimit);
        continue;
      }
      // Reached only when no complete line is buffered, so the file being examined when the child
      // ended is the one blamed.
      if (Child.state() == QProcess::NotRunning) {
        // Plug-ins may also end the process themselves (exit() in a library constructor).
        Results[static_cast<size_t>(Next++)] =
            Failed(Child.exitStatus() == QProcess::NormalExit
                       ? QStringLiteral("it ended the process (status %1) while it was loaded")
                             .arg(Child.exitCode())
                       : QStringLiteral("it crashed while it was loaded"));
        // Leaves the inner loop; the outer loop starts a new child with the paths after Next.
        Restart = true;
        continue;
      }
      if (Deadline.hasExpired()) {
        Child.kill();
        Child.waitForFinished(-1);
        Results[static_cast<size_t>(Next++)] =
            Failed(QStringLiteral("it did not answer within %1 seconds while it was loaded")
                       .arg(GTimeLimit / 1000.0, 0, 'g', 3));
        Restart = true;
        continue;
      }
      // Also wakes when the child ends; buffered answers are read before its end is looked at.
      Child.waitForReadyRead(int(std::max<qint64>(1, Deadline.remainingTime())));
    }
    if (!Restart) {
      // Every path is answered: further output is dropped, the child gets GTimeLimit ms to exit,
      // then is killed; the last wait reaps it either way.
      Child.closeReadChannel(QProcess::StandardOutput);
      if (!Child.waitForFinished(GTimeLimit))
        Child.kill();
      Child.waitForFinished(-1);
    }
  }
  return Results;
}

// Waits for the whole run, then reads the buffered lines; lines without a "uri" are skipped.
std::vector<std::pair<QString, QString>> ListLV2Plugins(QString* AError)
{
  std::vector<std::pair<QString, QString>> List;
  QProcess Child;
  Child.setStandardErrorFile(QProcess::nullDevice());
  const QString Name = QFileInfo(PluginProbeProgram()).fileName();
  // Clears anything gathered and returns an empty list, setting AError when it is given.
  const auto Fail = [&](const QString& AText) {
    List.clear();
    if (AError)
      *AError = AText;
    return List;
  };
  Child.start(PluginProbeProgram(), {QStringLiteral("--lv2-list")}, QIODevice::ReadOnly);
  if (!Child.waitForStarted(CStartLimit))
    return Fail(QStringLiteral("%1 could not be started: %2").arg(Name, Child.errorString()));
  // Reading the descriptions of every installed plug-in; no plug-in code runs.
  if (!Child.waitForFinished(CStartLimit)) {
    Child.kill();
    Child.waitForFinished(-1);
    return Fail(QStringLiteral("%1 did not finish listing the LV2 plugins").arg(Name));
  }
  // A nonzero exit gives no list at all, even if some lines were printed.
  if (Child.exitStatus() != QProcess::NormalExit || Child.exitCode() != 0)
    return Fail(QStringLiteral("%1 failed while listing the LV2 plugins").arg(Name));
  while (Child.canReadLine()) {
    const QJsonObject Line = QJsonDocument::fromJson(Child.readLine().trimmed()).object();
    const QString Uri = Line.value(QStringLiteral("uri")).toString();
    if (!Uri.isEmpty())
      List.emplace_back(Uri, Line.value(QStringLiteral("library")).toString());
  }
  return List;
}

// An unset or empty LV2_PATH gives the three default folders; empty segments are dropped, so
// "a::b" gives a and b.
QStringList LV2SearchPath()
{
  const QString Path = qEnvironmentVariable("LV2_PATH");
  if (!Path.isEmpty())
    return Path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return {QDir::homePath() + QStringLiteral("/.lv2"), QStringLiteral("/usr/local/lib/lv2"),
          QStringLiteral("/usr/lib/lv2")};
}

namespace {

// What the list of plug-ins depends on: the bundle folders and their manifests.
QString LV2BundlesFingerprint()
{
  QCryptographicHash Hash(QCryptographicHash::Sha1);
  for (const QString& Folder : LV2SearchPath()) {
    Hash.addData(QFile::encodeName(Folder) + '\n');
    const QStringList Bundles =
        QDir(Folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& Bundle : Bundles) {
      const QFileInfo Manifest(Folder + QLatin1Char('/') + Bundle +
                               QStringLiteral("/manifest.ttl"));
      // A bundle without manifest.ttl still contributes its name, with the size QFileInfo gives
      // for a missing file.
      Hash.addData(QStringLiteral("%1 %2 %3\n")
                       .arg(Bundle)
                       .arg(Manifest.size())
                       .arg(Manifest.lastModified().toMSecsSinceEpoch())
                       .toUtf8());
    }
  }
  return QString::fromLatin1(Hash.result().toHex());
}

const QString LV2ListFileName = QStringLiteral("lv2plugins.ini");

} // namespace

std::vector<std::pair<QString, QString>> ListLV2PluginsCached(const QString& AFolder,
                                                              QString* AError)
{
  const QString Fingerprint = LV2BundlesFingerprint();
  // An empty folder turns the cache file off: the plug-ins are listed by the helper every time and
  // nothing is written.
  const QString FileName = AFolder.isEmpty() ? QString() : AFolder + LV2ListFileName;
  if (!FileName.isEmpty() && QFileInfo::exists(FileName)) {
    const TIniFile Ini(FileName);
    const QString Section = QStringLiteral("LV2");
    // A missing Count reads as -1 and forces a fresh listing; Count=0 is accepted as an empty
    // list.
    const int Count = Ini.ReadInteger(Section, QStringLiteral("Count"), -1);
    if (Ini.ReadString(Section, QStringLiteral("Bundles")) == Fingerprint && Count >= 0) {
      std::vector<std::pair<QString, QString>> List;
      for (int i = 1; i <= Count; ++i)
        List.emplace_back(Ini.ReadString(Section, QStringLiteral("Uri%1").arg(i)),
                          Ini.ReadString(Section, QStringLiteral("Library%1").arg(i)));
      return List;
    }
  }
  QString Error;
  auto List = ListLV2Plugins(&Error);
  // A failed listing is returned as it is and never written, so the next call tries the helper
  // again.
  if (!Error.isEmpty()) {
    if (AError)
      *AError = Error;
    return List;
  }
  if (FileName.isEmpty())
    return List;
  QString Text = QStringLiteral("; The installed LV2 plug-ins as vexmo-plugin-probe listed them; "
                                "Bundles identifies the bundle manifests they were read from.\n"
                                "\n[LV2]\nBundles=%1\n")
                     .arg(Fingerprint);
  int Count = 0;
  for (const auto& [Uri, Library] : List) {
    // Single lines only: anything else is listed afresh next time.
    if (Uri.contains(QLatin1Char('\n')) || Library.contains(QLatin1Char('\n')))
      return List;
    ++Count;
    // Entries are numbered from 1, matching the loop that reads them back.
    Text += QStringLiteral("Uri%1=%2\nLibrary%1=%3\n").arg(QString::number(Count), Uri, Library);
  }
  // Count is written after the entries it counts.
  Text += QStringLiteral("Count=%1\n").arg(Count);
  // QSaveFile replaces the file only on commit, so a failed write leaves the old file whole;
  // failures are not reported here.
  QSaveFile File(FileName);
  if (File.open(QIODevice::WriteOnly)) {
    File.write(Text.toUtf8());
    File.commit();
  }
  return List;
}

TPluginProbeCache::TPluginProbeCache(const QString& AFolder)
    : FFileName(AFolder.isEmpty() ? QString() : AFolder + CacheFileName)
{
  // A missing file leaves the cache empty; Store and Save still work with the name.
  if (FFileName.isEmpty() || !QFileInfo::exists(FFileName))
    return;
  const TIniFile Ini(FFileName);
  // Section names are not checked; a section with a bad path, size, time, kind or status is
  // skipped, and a later section for the same kind and path replaces an earlier one.
  for (const QString& Section : Ini.ReadSections()) {
    const QString Kind = Ini.ReadString(Section, QStringLiteral("Kind"));
    const QString Path = Ini.ReadString(Section, QStringLiteral("Path"));
    const QString Status = Ini.ReadString(Section, QStringLiteral("Status"));
    bool SizeOk = false;
    bool ModifiedOk = false;
    TEntry Entry;
    // Read as strings so that 64-bit values fit and a missing or non-numeric value can be
    // detected.
    Entry.Size = Ini.ReadString(Section, QStringLiteral("Size")).toLongLong(&SizeOk);
    Entry.Modified = Ini.ReadString(Section, QStringLiteral("Modified")).toLongLong(&ModifiedOk);
    if (Path.isEmpty() || !SizeOk || !ModifiedOk ||
        (Kind != QLatin1String("VST") && Kind != QLatin1String("DSP") &&
         Kind != QLatin1String("LV2")))
      continue;
    Entry.File = Ini.ReadString(Section, QStringLiteral("File"));
    TPluginProbeResult& R = Entry.Result;
    if (Status == QLatin1String("ok"))
      R.Status = TPluginProbeResult::prOk;
    else if (Status == QLatin1String("none"))
      R.Status = TPluginProbeResult::prNone;
    else if (Status == QLatin1String("failed"))
      R.Status = TPluginProbeResult::prFailed;
    else
      continue;
    R.Vendor = Ini.ReadString(Section, QStringLiteral("Vendor"));
    R.Effect = Ini.ReadString(Section, QStringLiteral("Effect"));
    R.Params = Ini.ReadInteger(Section, QStringLiteral("Params"), 0);
    R.Name = Ini.ReadString(Section, QStringLiteral("Name"));
    R.Error = Ini.ReadString(Section, QStringLiteral("Error"));
    const TPluginType Type = Kind == QLatin1String("VST")   ? ptVST
                             : Kind == QLatin1String("LV2") ? ptLV2
                                                            : ptDSP;
    FEntries[{Type, Path}] = Entry;
  }
}

// A hit needs the same AFile as when stored, and the file examined (AFile, or APath when it is
// empty) must still be a regular file of the same size and millisecond modification time.
bool TPluginProbeCache::Find(TPluginType AKind, const QString& APath, TPluginProbeResult& AResult,
                             const QString& AFile) const
{
  const auto Found = FEntries.find({AKind, APath});
  if (Found == FEntries.end() || Found->second.File != AFile)
    return false;
  const QFileInfo Info(AFile.isEmpty() ? APath : AFile);
  if (!Info.isFile() || Info.size() != Found->second.Size ||
      Info.lastModified().toMSecsSinceEpoch() != Found->second.Modified)
    return false;
  AResult = Found->second.Result;
  return true;
}

// Nothing is stored for a path that is not a regular file, so such a file is examined again each
// time.
void TPluginProbeCache::Store(TPluginType AKind, const QString& APath,
                              const TPluginProbeResult& AResult, const QString& AFile)
{
  const QFileInfo Info(AFile.isEmpty() ? APath : AFile);
  if (!Info.isFile())
    return;
  TEntry& Entry = FEntries[{AKind, APath}];
  Entry.File = AFile;
  Entry.Size = Info.size();
  Entry.Modified = Info.lastModified().toMSecsSinceEpoch();
  Entry.Result = AResult;
  // Marks the cache for Save; storing the same result again still counts as a change.
  FChanged = true;
}

// Without changes nothing is written and true is returned; FChanged is cleared only after a
// successful commit, so a failed save is tried again by the next Save.
bool TPluginProbeCache::Save()
{
  if (!FChanged || FFileName.isEmpty())
    return true;
  // Values are single lines; a file whose name or texts hold a line break is simply examined
  // again next time. Numbers are plain integers, free of any locale.
  const auto OneLine = [](const QString& AText) {
    return !AText.contains(QLatin1Char('\n')) && !AText.contains(QLatin1Char('\r'));
  };
  QString Text = QStringLiteral("; Plug-in files examined by vexmo-plugin-probe, by path, size "
                                "and modification time (ms since 1970).\n");
  int Number = 0;
  for (const auto& [Key, Entry] : FEntries) {
    const TPluginProbeResult& R = Entry.Result;
    const QString File = Entry.File.isEmpty() ? Key.second : Entry.File;
    // Skipped entries stay in memory but are left out of the file, so they are examined again next
    // time.
    if (!QFileInfo(File).isFile() || !OneLine(Key.second) || !OneLine(Entry.File) ||
        !OneLine(R.Vendor) || !OneLine(R.Effect) || !OneLine(R.Name) || !OneLine(R.Error))
      continue;
    // Sections are renumbered from 1 on each save, whatever they were called when read.
    Text += QStringLiteral("\n[Plugin%1]\n").arg(++Number);
    // The key holds the kind as an int; it is turned back into a TPluginType only to pick its
    // name.
    Text += QStringLiteral("Kind=%1\n").arg(QLatin1String(KindName(TPluginType(Key.first))));
    Text += QStringLiteral("Path=%1\n").arg(Key.second);
    if (!Entry.File.isEmpty())
      Text += QStringLiteral("File=%1\n").arg(Entry.File);
    Text += QStringLiteral("Size=%1\n").arg(Entry.Size);
    Text += QStringLiteral("Modified=%1\n").arg(Entry.Modified);
    Text += QStringLiteral("Status=%1\n").arg(QLatin1String(StatusName(R.Status)));
    // Only ok results carry the plug-in fields and only failed ones the error; a "none" result
    // stores just its status.
    if (R.Status == TPluginProbeResult::prOk) {
      Text += QStringLiteral("Vendor=") + R.Vendor + QStringLiteral("\nEffect=") + R.Effect +
              QStringLiteral("\nParams=") + QString::number(R.Params) + QStringLiteral("\nName=") +
              R.Name + QLatin1Char('\n');
    } else if (R.Status == TPluginProbeResult::prFailed) {
      Text += QStringLiteral("Error=%1\n").arg(R.Error);
    }
  }
  QSaveFile File(FFileName);
  if (!File.open(QIODevice::WriteOnly))
    return false;
  File.write(Text.toUtf8());
  if (!File.commit())
    return false;
  FChanged = false;
  return true;
}
