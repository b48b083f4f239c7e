// Watches a settings file in the data folder that another program may save while the recorder
// runs, and tells when its content differs from what was last seen. The folder is watched too:
// saving replaces the file, which ends a watch on the file itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QFileSystemWatcher;

class TSettingsFileWatch
{
public:
  // AFileName gives the file's path (it depends on the data folder); AOnEvent is called on any
  // change to the file or its folder, for the owner to look.
  TSettingsFileWatch(std::function<QString()> AFileName, std::function<void()> AOnEvent);
  ~TSettingsFileWatch();
  TSettingsFileWatch(const TSettingsFileWatch&) = delete;
  TSettingsFileWatch& operator=(const TSettingsFileWatch&) = delete;

  // Starts watching; what is in the file now counts as seen.
  void Start();
  // The file as it is now counts as seen (a save of our own).
  void NoteSeen();
  // Watches the file again once it is back after being replaced.
  void KeepWatching();
  // True once for each new content of the file; a file that is missing or being replaced just
  // now is not a change (the next event tells).
  bool ContentChanged();

private:
  std::function<QString()> FFileName;
  std::function<void()> FOnEvent;
  QFileSystemWatcher* FWatcher = nullptr;
  QByteArray FSeen; // digest of the file as last seen
};
