/*
 * Turns a failed worker's state into words for the presenter. DescribeRequestFailure serves
 * background reads and names the configured host, port and retry interval. DescribeEditFailure
 * serves edits and uploads and puts the worker's raw error under a plain sentence. In both, a
 * missing setup or an HTTP status keeps the worker's own text, and only a connection failure is
 * put into new words.
 */
#include "api/request_failure.h"

#include "api/request_worker.h"
#include "settings/connection_settings.h"

QString DescribeRequestFailure(const TAPI& ASender, int ARetrySeconds)
{
  if (ASender.IsNotConfigured())
    return ASender.Error();
  const long Status = ASender.HttpStatus();
  // Only 401 and 403 get fixed words. Any other status passes on the station's text, with
  // simplified() folding its line breaks into single spaces.
  if (Status == 401 || Status == 403)
    return QStringLiteral("The station refused the user name or password");
  if (Status != 0)
    return ASender.Error().simplified();
  QString Host;
  int Port = 0;
  // Host and port are read under the settings lock. Without settings they stay empty and 0, which
  // gives ":0" as the address.
  if (Settings) {
    Settings->Lock();
    Host = Settings->Server();
    Port = Settings->Port();
    Settings->Unlock();
  }
  const QString Address = QStringLiteral("%1:%2").arg(Host).arg(Port);
  // With ARetrySeconds 30 the words end in "; trying again every 30 s". The default -1 adds
  // nothing, and 0 still adds "every 0 s".
  const QString Again = ARetrySeconds >= 0
                            ? QStringLiteral("; trying again every %1 s").arg(ARetrySeconds)
                            : QString();
  switch (ASender.NetworkFailure()) {
  case nfRefused:
    return QStringLiteral("Station not reachable at %1 (connection refused)").arg(Address) + Again;
  case nfHostNotFound:
    return QStringLiteral("Station not reachable: no computer named %1 was found").arg(Host) +
           Again;
  case nfTimeout:
    return QStringLiteral("Station not reachable at %1 (no answer)").arg(Address) + Again;
  case nfTls:
    return QStringLiteral("No secure connection to the station at %1 (TLS or certificate)")
               .arg(Address) +
           Again;
  default:
    return QStringLiteral("Station not reachable at %1").arg(Address) + Again;
  }
}

QString DescribeEditFailure(const TAPI& ASender)
{
  // A status or no network failure at all means the worker's error already says what happened, so
  // it is returned unchanged.
  if (ASender.IsNotConfigured() || ASender.HttpStatus() != 0 || ASender.NetworkFailure() == nfNone)
    return ASender.Error();
  const bool Upload = ASender.IsUpload();
  QString Words;
  switch (ASender.NetworkFailure()) {
  case nfTimeout:
    Words = Upload ? QStringLiteral("The station stopped answering during the upload.")
                   : QStringLiteral("The station stopped answering.");
    break;
  case nfRefused:
    // Refused at the start, or reset or cut once under way.
    Words = ASender.Error().contains(QLatin1String("connect"), Qt::CaseInsensitive)
                ? QStringLiteral("The station could not be reached (connection refused).")
            : Upload ? QStringLiteral("The connection to the station broke off during the upload.")
                     : QStringLiteral("The connection to the station broke off.");
    break;
  case nfHostNotFound:
    Words = QStringLiteral("The station's address cannot be found.");
    break;
  case nfTls:
    Words = QStringLiteral("No secure connection to the station (TLS or certificate).");
    break;
  default:
    Words = Upload ? QStringLiteral("The connection to the station failed during the upload.")
                   : QStringLiteral("The connection to the station failed.");
    break;
  }
  return Words + QStringLiteral("\n\nDetails: ") + ASender.Error();
}
