#include "recorder/microphone_reload.h"

#include "base/data_folders.h"
#include "settings/system_ini.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace {

QByteArray FileDigest(const QString& APath)
{
  QFile File(APath);
  if (!File.open(QIODevice::ReadOnly))
    return {};
  return QCryptographicHash::hash(File.readAll(), QCryptographicHash::Sha1);
}

} // namespace

TMicrophoneReload::TMicrophoneReload(TSystemIni* AIni) : FIni(AIni) {}

TMicrophoneReload::~TMicrophoneReload()
{
  delete FWatcher;
}

void TMicrophoneReload::Start(const TMicrophone& AInUse)
{
  FMic = AInUse;
  FSeen = FileDigest(TSystemIni::FileName());
  if (!FWatcher) {
    FWatcher = new QFileSystemWatcher;
    QObject::connect(FWatcher, &QFileSystemWatcher::fileChanged, FWatcher, [this] { Check(); });
    QObject::connect(FWatcher, &QFileSystemWatcher::directoryChanged, FWatcher,
                     [this] { Check(); });
  }
  FWatcher->addPath(DataFolder());
  if (QFileInfo::exists(TSystemIni::FileName()))
    FWatcher->addPath(TSystemIni::FileName());
}

bool TMicrophoneReload::Check()
{
  const QString File = TSystemIni::FileName();
  if (FWatcher && QFileInfo::exists(File) && !FWatcher->files().contains(File))
    FWatcher->addPath(File);
  if (!FIni)
    return false;
  // An empty digest is a file that is missing or being replaced just now: the next change tells.
  const QByteArray Digest = FileDigest(File);
  if (Digest.isEmpty() || Digest == FSeen)
    return false;
  FSeen = Digest;
  FIni->Read();
  const TMicrophone Now = ConfiguredMicrophone(FIni);
  if (Now.SourceName == FMic.SourceName && Now.Chans == FMic.Chans)
    return false;
  FMic = Now;
  if (FOnChanged)
    FOnChanged(Now);
  return true;
}
