/*
 * Passes each change to the settings file or its folder from a QFileSystemWatcher to the owner's
 * callback. The owner then calls ContentChanged, which compares a SHA-1 digest of the file with
 * the digest last seen. Start records the current digest and creates the watcher, so it must run
 * first.
 */
#include "recorder/settings_file_watch.h"

#include "base/data_folders.h"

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
  // A file that cannot be opened gives an empty digest, and ContentChanged counts that as no
  // change.
  return QCryptographicHash::hash(File.readAll(), QCryptographicHash::Sha1);
}

} // namespace

TSettingsFileWatch::TSettingsFileWatch(std::function<QString()> AFileName,
                                       std::function<void()> AOnEvent)
    : FFileName(std::move(AFileName)), FOnEvent(std::move(AOnEvent))
{}

TSettingsFileWatch::~TSettingsFileWatch()
{
  delete FWatcher;
}

void TSettingsFileWatch::Start()
{
  NoteSeen();
  if (!FWatcher) {
    FWatcher = new QFileSystemWatcher;
    QObject::connect(FWatcher, &QFileSystemWatcher::fileChanged, FWatcher, [this] { FOnEvent(); });
    QObject::connect(FWatcher, &QFileSystemWatcher::directoryChanged, FWatcher,
                     [this] { FOnEvent(); });
  }
  FWatcher->addPath(DataFolder());
  if (QFileInfo::exists(FFileName()))
    FWatcher->addPath(FFileName());
}

void TSettingsFileWatch::NoteSeen()
{
  FSeen = FileDigest(FFileName());
}

void TSettingsFileWatch::KeepWatching()
{
  const QString File = FFileName();
  if (FWatcher && QFileInfo::exists(File) && !FWatcher->files().contains(File))
    FWatcher->addPath(File);
}

bool TSettingsFileWatch::ContentChanged()
{
  KeepWatching();
  const QByteArray Digest = FileDigest(FFileName());
  // The digest is kept only when it differs, so each new content is reported once.
  if (Digest.isEmpty() || Digest == FSeen)
    return false;
  FSeen = Digest;
  return true;
}
