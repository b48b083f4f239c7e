/*
 * Runs single HTTP exchanges through libcurl: a GET, a POST of an in-memory form, or a POST
 * streamed from a body source. The reply body, the last status line's reason phrase and the
 * content type are collected into a THttpReply. Exchange first ensures global initialisation, then
 * points every curl callback at one per-exchange TExchangeState, performs the transfer, and turns
 * the curl result into either a delivered reply or a network error with a coarse failure kind.
 * TTransferControl records every socket curl opens, so a Cancel from another thread can shut those
 * sockets down while the progress callback aborts the transfer. DecodeReplyBody turns the bytes
 * into text using the Content-Type charset.
 */
#include "api/http_exchange.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <iconv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Atomic because SetHttpTimeoutsForTesting may store new values while worker threads read them.
// Each exchange reads them once while setting up, so a change only affects exchanges started
// afterwards.
std::atomic<int> ConnectTimeoutMs{30000};
std::atomic<int> StallSeconds{30};

// curl_global_init is not thread-safe; every exchange goes through here first.
void EnsureCurlInitialised()
{
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One per exchange, shared by all callbacks through curl's user pointers. It lives on Exchange's
// stack, so it is only valid during curl_easy_perform. LastReported starts at -1 so the first
// upload figure always differs from it.
struct TExchangeState
{
  TTransferControl* Control = nullptr;
  const THttpProgress* Progress = nullptr;
  QByteArray Body;
  QByteArray Reason;
  QElapsedTimer SinceReport;
  curl_off_t LastReported = -1;
  THttpBodySource* Source = nullptr;
  bool SourceFailed = false;
};

// curl asks for up to ASize*ACount bytes. A return of 0 tells curl the body has ended.
size_t ReadSource(char* ABuffer, size_t ASize, size_t ACount, void* AUser)
{
  auto* State = static_cast<TExchangeState*>(AUser);
  const qint64 Got = State->Source->Read(ABuffer, qint64(ASize * ACount));
  if (Got < 0) {
    // Ends the transfer short of its Content-Length, so the station never takes it as whole.
    State->SourceFailed = true;
    return CURL_READFUNC_ABORT;
  }
  return size_t(Got);
}

// Returning anything but the full count would make curl abort with a write error. The whole body
// is kept in memory.
size_t WriteBody(char* AData, size_t ASize, size_t ACount, void* AUser)
{
  auto* State = static_cast<TExchangeState*>(AUser);
  State->Body.append(AData, qsizetype(ASize * ACount));
  return ASize * ACount;
}

// Keeps the reason phrase of the last status line (after redirects or "100 Continue").
size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AUser)
{
  // For example, "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404", "Not", "Found", and the
  // parts from index 2 rejoin as "Not Found". A status line with no phrase leaves an empty reason.
  // Each new status line overwrites the previous one.
  const QByteArray Line = QByteArray(AData, qsizetype(ASize * ACount)).trimmed();
  if (Line.startsWith("HTTP/")) {
    const QList<QByteArray> Parts = Line.split(' ');
    QByteArray Reason;
    for (qsizetype I = 2; I < Parts.size(); ++I)
      Reason += (I > 2 ? " " : "") + Parts[I];
    static_cast<TExchangeState*>(AUser)->Reason = Reason;
  }
  return ASize * ACount;
}

// Errors while sending or receiving, and an empty reply, are grouped with refused connections.
// Every code not listed is nfOther.
TNetworkFailure FailureOf(CURLcode ACode)
{
  switch (ACode) {
  case CURLE_COULDNT_CONNECT:
  case CURLE_RECV_ERROR:
  case CURLE_SEND_ERROR:
  case CURLE_GOT_NOTHING:
    return nfRefused;
  case CURLE_COULDNT_RESOLVE_HOST:
    return nfHostNotFound;
  case CURLE_OPERATION_TIMEDOUT:
    return nfTimeout;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CACERT_BADFILE:
    return nfTls;
  default:
    return nfOther;
  }
}

// A nonzero return makes curl abort the transfer, so cancellation is checked first, even during
// downloads. Only upload figures are reported, at most once per 200 ms, except that the final byte
// count is always passed on. For example, with reports at 0 ms and 150 ms, the second one is
// skipped unless it completes the upload.
int OnProgress(void* AUser, curl_off_t, curl_off_t, curl_off_t AUploadTotal, curl_off_t AUploaded)
{
  auto* State = static_cast<TExchangeState*>(AUser);
  if (State->Control->Cancelled())
    return 1;
  if (*State->Progress && AUploadTotal > 0 && AUploaded != State->LastReported) {
    const bool Done = AUploaded == AUploadTotal;
    if (Done || !State->SinceReport.isValid() || State->SinceReport.elapsed() >= 200) {
      State->SinceReport.start();
      State->LastReported = AUploaded;
      (*State->Progress)(AUploaded, AUploadTotal);
    }
  }
  return 0;
}

// Creating sockets through AControl lets it know every descriptor curl uses for this exchange.
curl_socket_t OpenSocketCallback(void* AUser, curlsocktype, curl_sockaddr* AAddress)
{
  return static_cast<TTransferControl*>(AUser)->OpenSocket(AAddress->family, AAddress->socktype,
                                                           AAddress->protocol);
}

int CloseSocketCallback(void* AUser, curl_socket_t ASocket)
{
  return static_cast<TTransferControl*>(AUser)->CloseSocket(ASocket);
}

// For example, 'text/html; Charset="ISO-8859-15"' yields ISO-8859-15: the "charset=" prefix is
// matched case-insensitively and surrounding quotes are stripped. The result is empty when there
// is no charset parameter or its value is empty.
QByteArray CharsetOf(const QByteArray& AContentType)
{
  for (const QByteArray& Part : AContentType.split(';')) {
    const QByteArray Item = Part.trimmed();
    if (Item.size() > 8 && Item.left(8).toLower() == "charset=") {
      QByteArray Value = Item.mid(8).trimmed();
      if (Value.size() >= 2 && Value.startsWith('"') && Value.endsWith('"'))
        Value = Value.mid(1, Value.size() - 2);
      return Value.trimmed();
    }
  }
  return {};
}

// Charsets that Qt does not carry itself (windows-1252, ISO-8859-15, KOI8-R...) go through the
// C library. Bytes the charset does not allow become U+FFFD.
bool DecodeWithIconv(const QByteArray& ABody, const QByteArray& ACharset, QString& AResult)
{
  // An unknown charset fails here, and the caller then falls back to UTF-8.
  iconv_t Converter = iconv_open("UTF-8", ACharset.constData());
  if (Converter == iconv_t(-1))
    return false;
  QByteArray Out;
  // Starts at four output bytes per input byte plus 16. On E2BIG the buffer doubles and the write
  // position is kept.
  Out.resize(ABody.size() * 4 + 16);
  char* In = const_cast<char*>(ABody.constData());
  size_t InLeft = size_t(ABody.size());
  char* OutPtr = Out.data();
  size_t OutLeft = size_t(Out.size());
  while (InLeft > 0) {
    // A result other than -1 means all remaining input was converted.
    if (iconv(Converter, &In, &InLeft, &OutPtr, &OutLeft) != size_t(-1))
      break;
    if (errno == E2BIG) {
      const qsizetype Used = OutPtr - Out.data();
      Out.resize(Out.size() * 2);
      OutPtr = Out.data() + Used;
      OutLeft = size_t(Out.size() - Used);
      continue;
    }
    // EILSEQ or an incomplete sequence at the end: one replacement character, skip the byte.
    if (OutLeft < 3) {
      const qsizetype Used = OutPtr - Out.data();
      Out.resize(Out.size() + 16);
      OutPtr = Out.data() + Used;
      OutLeft = size_t(Out.size() - Used);
    }
    memcpy(OutPtr, "\xEF\xBF\xBD", 3);
    OutPtr += 3;
    OutLeft -= 3;
    ++In;
    --InLeft;
  }
  iconv_close(Converter);
  Out.resize(OutPtr - Out.data());
  AResult = QString::fromUtf8(Out);
  return true;
}

} // namespace

// The flag is set before the lock is taken, and OpenSocket checks it under the same lock. Either a
// socket is opened before this and is then shut down here, or OpenSocket sees the flag and
// refuses, so no socket escapes the cancellation.
void TTransferControl::Cancel()
{
  FCancelled.store(true, std::memory_order_release);
  std::lock_guard Guard(FMutex);
  // Shutting down (not closing) leaves the descriptor to curl, which closes it through
  // CloseSocket; the number cannot be reused by anyone in between.
  for (int Socket : FSockets)
    ::shutdown(Socket, SHUT_RDWR);
}

// After a cancel, CURL_SOCKET_BAD makes curl's connect fail. SOCK_CLOEXEC keeps the descriptor out
// of child processes.
int TTransferControl::OpenSocket(int AFamily, int AType, int AProtocol)
{
  std::lock_guard Guard(FMutex);
  if (Cancelled())
    return CURL_SOCKET_BAD;
  const int Socket = ::socket(AFamily, AType | SOCK_CLOEXEC, AProtocol);
  if (Socket >= 0)
    FSockets.push_back(Socket);
  return Socket;
}

// The descriptor leaves the list under the lock before it is closed, so Cancel never shuts down a
// number that has been closed.
int TTransferControl::CloseSocket(int ASocket)
{
  std::lock_guard Guard(FMutex);
  FSockets.erase(std::remove(FSockets.begin(), FSockets.end(), ASocket), FSockets.end());
  return ::close(ASocket);
}

void SetHttpTimeoutsForTesting(int AConnectMs, int AStallSeconds)
{
  ConnectTimeoutMs.store(AConnectMs);
  StallSeconds.store(AStallSeconds);
}

namespace {

// The public overloads pass either a form or a source, never both; with neither, no POST option is
// set and curl sends a GET. AForm or ASource must stay alive until this returns.
THttpReply Exchange(const QString& AURL, const QByteArray* AForm, THttpBodySource* ASource,
                    TTransferControl& AControl, const THttpProgress& AProgress)
{
  EnsureCurlInitialised();
  THttpReply Reply;
  CURL* Curl = curl_easy_init();
  if (!Curl) {
    Reply.NetworkError = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
    return Reply;
  }
  TExchangeState State;
  State.Control = &AControl;
  State.Progress = &AProgress;
  State.Source = ASource;
  // Zero-initialised, so an empty first byte means curl wrote no detail and curl_easy_strerror is
  // used instead.
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* Headers = nullptr;
  const QByteArray URL = AURL.toUtf8();

  curl_easy_setopt(Curl, CURLOPT_URL, URL.constData());
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorBuffer);
  // Worker threads: no alarm signals for name look-ups.
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, long(ConnectTimeoutMs.load()));
  // With under 1 byte per second for StallSeconds, curl ends with CURLE_OPERATION_TIMEDOUT, which
  // FailureOf reports as nfTimeout.
  curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, long(StallSeconds.load()));
  // One connection per exchange, as nothing survives from one request to the next.
  curl_easy_setopt(Curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &State);
  curl_easy_setopt(Curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(Curl, CURLOPT_HEADERDATA, &State);
  // Without this, curl never calls OnProgress, and neither cancellation through the flag nor
  // upload progress would work.
  curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &State);
  curl_easy_setopt(Curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocketCallback);
  curl_easy_setopt(Curl, CURLOPT_OPENSOCKETDATA, &AControl);
  curl_easy_setopt(Curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSocketCallback);
  curl_easy_setopt(Curl, CURLOPT_CLOSESOCKETDATA, &AControl);
  if (AForm || ASource) {
    Headers = curl_slist_append(Headers, "Content-Type: application/x-www-form-urlencoded");
    // curl would ask large bodies to wait for "100 Continue"; the station never sends one.
    Headers = curl_slist_append(Headers, "Expect:");
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(Curl, CURLOPT_POST, 1L);
  }
  if (AForm) {
    // The explicit size lets the form hold zero bytes without curl measuring it as a C string.
    // curl does not copy POSTFIELDS, so AForm is read during perform.
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(AForm->size()));
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, AForm->constData());
  } else if (ASource) {
    // The size is announced up front as the Content-Length, and ReadSource then supplies the
    // bytes.
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ASource->Size()));
    curl_easy_setopt(Curl, CURLOPT_READFUNCTION, ReadSource);
    curl_easy_setopt(Curl, CURLOPT_READDATA, &State);
    // Fewer, larger writes to the socket; still a small, fixed amount of memory.
    curl_easy_setopt(Curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  }

  const CURLcode Code = curl_easy_perform(Curl);
  // A quick answer can end the transfer before curl reports the body's last bytes: that the
  // whole body went is said here then, as the progress promises (an upload whose answer is lost
  // relies on it not to be sent twice).
  if (AProgress && (AForm || ASource)) {
    curl_off_t Uploaded = 0;
    curl_easy_getinfo(Curl, CURLINFO_SIZE_UPLOAD_T, &Uploaded);
    const curl_off_t Total = AForm ? curl_off_t(AForm->size()) : curl_off_t(ASource->Size());
    // For example, with Total 1000, a transfer that curl counts as fully uploaded while the last
    // report said 800 gets one final report of (1000, 1000).
    if (Total > 0 && Uploaded == Total && State.LastReported != Uploaded)
      AProgress(Uploaded, Total);
  }
  // CURLE_OK also covers 4xx and 5xx statuses, since curl is not told to fail on them. Delivered
  // means an answer arrived, not that it was a success.
  if (Code == CURLE_OK) {
    long Status = 0;
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Status);
    const char* ContentType = nullptr;
    curl_easy_getinfo(Curl, CURLINFO_CONTENT_TYPE, &ContentType);
    Reply.Delivered = true;
    Reply.Status = Status;
    Reply.ContentType = ContentType ? QByteArray(ContentType) : QByteArray();
    Reply.Body = std::move(State.Body);
    Reply.Reason = State.Reason;
  } else if (State.SourceFailed) {
    Reply.NetworkError = ASource->Error();
  } else {
    Reply.NetworkError = QString::fromUtf8(ErrorBuffer[0] ? ErrorBuffer : curl_easy_strerror(Code));
    Reply.Failure = FailureOf(Code);
  }
  // The header list is freed only after the handle, which refers to it until cleanup.
  curl_easy_cleanup(Curl);
  curl_slist_free_all(Headers);
  return Reply;
}

} // namespace

THttpReply HttpExchange(const QString& AURL, const QByteArray* AForm, TTransferControl& AControl,
                        const THttpProgress& AProgress)
{
  return Exchange(AURL, AForm, nullptr, AControl, AProgress);
}

THttpReply HttpExchange(const QString& AURL, THttpBodySource& ASource, TTransferControl& AControl,
                        const THttpProgress& AProgress)
{
  return Exchange(AURL, nullptr, &ASource, AControl, AProgress);
}

// For example, 404 with "Not Found" gives "HTTP 404 Not Found". The reason bytes are read as
// Latin-1.
QString HttpStatusText(long AStatus, const QByteArray& AReason)
{
  const QString Text = QStringLiteral("HTTP %1").arg(AStatus);
  return AReason.isEmpty() ? Text : Text + QLatin1Char(' ') + QString::fromLatin1(AReason);
}

// Tried in order: no charset means UTF-8, then Qt's own decoders, then iconv. A charset neither of
// them knows also falls back to UTF-8.
QString DecodeReplyBody(const QByteArray& ABody, const QByteArray& AContentType)
{
  const QByteArray Charset = CharsetOf(AContentType);
  if (Charset.isEmpty())
    return QString::fromUtf8(ABody);
  if (const auto Encoding = QStringConverter::encodingForName(Charset.constData())) {
    // The text as sent: a byte-order mark is kept like any other character.
    QStringDecoder Decoder(*Encoding, QStringConverter::Flag::ConvertInitialBom);
    return Decoder.decode(ABody);
  }
  QString Result;
  if (DecodeWithIconv(ABody, Charset, Result))
    return Result;
  return QString::fromUtf8(ABody);
}
