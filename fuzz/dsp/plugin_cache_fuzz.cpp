// Feeds arbitrary bytes as the plug-in probe's cache file (pluginprobe.ini).
//
// Besides not crashing, a damaged cache must not get in the way of new results: a result stored
// for a plug-in file is saved and found again by the next reader, with the texts it can hold.
#include "dsp/plugin_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>

namespace {

QString GFolder;
QString GPlugin;

void Check(bool ACondition, const char* AWhat, const QByteArray& AText)
{
  if (ACondition)
    return;
  std::fprintf(stderr, "%s\n--- text ---\n%s\n", AWhat, AText.constData());
  std::abort();
}

bool OneLine(const QString& AText)
{
  return !AText.contains(u'\n') && !AText.contains(u'\r');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  GFolder = QDir::tempPath() +
            QStringLiteral("/vexmo-plugin-cache-fuzz-%1/").arg(QCoreApplication::applicationPid());
  QDir().mkpath(GFolder);
  // A stand-in plug-in file: the cache only looks at its size and time.
  GPlugin = GFolder + QStringLiteral("effect.so");
  QFile Plugin(GPlugin);
  if (Plugin.open(QIODevice::WriteOnly))
    Plugin.write("not a real plug-in");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray Data(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  {
    QFile File(GFolder + QStringLiteral("pluginprobe.ini"));
    Check(File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Data) == Data.size(),
          "cannot write the cache file", Data);
  }
  TPluginProbeCache Cache(GFolder);
  TPluginProbeResult Found;
  Cache.Find(ptVST, GPlugin, Found);
  Cache.Find(ptDSP, GPlugin, Found);

  // The names the probe reported come from the plug-in: take them from the input too.
  const QList<QByteArray> Parts = Data.split('|');
  TPluginProbeResult Result;
  Result.Status = TPluginProbeResult::prOk;
  Result.Vendor = QString::fromUtf8(Parts.value(0)).trimmed();
  Result.Effect = QString::fromUtf8(Parts.value(1)).trimmed();
  Result.Name = QString::fromUtf8(Parts.value(2)).trimmed();
  Result.Params = Parts.value(3).toInt();
  const bool Storable = OneLine(Result.Vendor) && OneLine(Result.Effect) && OneLine(Result.Name);
  Cache.Store(ptVST, GPlugin, Result);
  Check(Cache.Save(), "the cache was not saved", Data);

  const TPluginProbeCache Next(GFolder);
  TPluginProbeResult Read;
  const bool Ok = Next.Find(ptVST, GPlugin, Read);
  if (!Storable)
    return 0;
  Check(Ok, "a stored result is not found again", Data);
  Check(Read.Status == Result.Status && Read.Vendor == Result.Vendor &&
            Read.Effect == Result.Effect && Read.Name == Result.Name &&
            Read.Params == Result.Params,
        "a stored result changes between saving and reading", Data);
  return 0;
}
