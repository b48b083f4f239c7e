#include "recorder/chain_reload.h"

#include "base/data_folders.h"
#include "dsp/dsp_manager.h"
#include "settings/player_ini.h"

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

TChainReload::TChainReload(TPlayerIni* AIni, TDSPManager* AChain) : FIni(AIni), FChain(AChain) {}

TChainReload::~TChainReload()
{
  delete FWatcher;
}

void TChainReload::Start()
{
  NoteOwnSave();
  if (!FWatcher) {
    FWatcher = new QFileSystemWatcher;
    QObject::connect(FWatcher, &QFileSystemWatcher::fileChanged, FWatcher, [this] { Check(); });
    QObject::connect(FWatcher, &QFileSystemWatcher::directoryChanged, FWatcher,
                     [this] { Check(); });
  }
  FWatcher->addPath(DataFolder());
  if (QFileInfo::exists(TPlayerIni::FileName()))
    FWatcher->addPath(TPlayerIni::FileName());
}

void TChainReload::NoteOwnSave()
{
  FSeen = FileDigest(TPlayerIni::FileName());
}

bool TChainReload::Check()
{
  const QString File = TPlayerIni::FileName();
  if (FWatcher && QFileInfo::exists(File) && !FWatcher->files().contains(File))
    FWatcher->addPath(File);
  if (!FIni || (FHeld && FHeld()))
    return false;
  const QByteArray Digest = FileDigest(File);
  if (Digest.isEmpty() || Digest == FSeen)
    return false;
  FSeen = Digest;
  if (FChain)
    for (int I = 0; I < FIni->MicDSPList().Count(); ++I)
      FChain->StopDSP(I);
  FIni->Read();
  // Stages only run where there is a channel; without one they are only configured.
  if (FChain && FChain->WorkChannel())
    FChain->StartAllDSPs();
  if (FOnReloaded)
    FOnReloaded();
  return true;
}
