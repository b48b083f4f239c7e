// The happy paths against the local station, in-process on 127.0.0.1.
#include "api/start_time.h"
#include "api/station_address.h"
#include "api/url_base64.h"
#include "api_test_support.h"
#include "station_server.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs a tool quietly; its exit code.
int RunTool(const QString& AProgram, const QStringList& AArguments)
{
  // Output is discarded. The result is -1 if the tool cannot start, runs past 60 s or crashes, so
  // the caller's ASSERT_EQ against 0 fails whenever sox or openssl is unusable.
  QProcess Process;
  Process.setStandardOutputFile(QProcess::nullDevice());
  Process.setStandardErrorFile(QProcess::nullDevice());
  Process.start(AProgram, AArguments);
  if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit)
    return -1;
  return Process.exitCode();
}

// Each test gets a fresh in-process station with 8 entries. Its credentials hold a space, "&" and
// a non-ASCII letter, so every request exercises the URL encoding.
class StationTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TStationOptions Options;
    Options.Entries = 8;
    Options.AutoFill = false;
    Options.LogToStderr = false;
    Options.User = "Anna Maria";
    Options.Password = "p&ss wörd";
    FStation = std::make_unique<TStationServer>(Options);
    ASSERT_TRUE(FStation->Start()) << FStation->ErrorText().toStdString();
    // A stopped clock keeps the playlist where it is while the test runs.
    FStation->SetTime(QDateTime::currentDateTime());
    UseServer("127.0.0.1", FStation->Port(), Options.User, Options.Password);
  }

  // The station's own playlist is read directly rather than through the client, so each client
  // action is checked against the server's real state.
  QStringList StationTitles() const
  {
    QStringList Titles;
    for (const TStationEntry& Entry : FStation->Playlist())
      Titles.append(Entry.CastTitle());
    return Titles;
  }

  std::unique_ptr<TStationServer> FStation;
};

} // namespace

TEST_F(StationTest, Playlist)
{
  const auto Outcome = RunWorker([](TAPI* W) { W->GetPlaylistContents(); });
  ASSERT_EQ(Outcome->Calls, 1);
  // The result is expected on the UI thread, and after reporting the worker object must be gone
  // (WorkerGone).
  EXPECT_TRUE(Outcome->OnUiThread);
  ASSERT_TRUE(Outcome->Success) << Outcome->Error.toStdString();
  const QList<TStationEntry> Entries = FStation->Playlist();
  ASSERT_EQ(Outcome->Playlist->size(), size_t(Entries.size()));
  for (int I = 0; I < Entries.size(); ++I) {
    const TPlaylistItem& Item = Outcome->Playlist->at(I);
    EXPECT_EQ(Item.Title, Entries[I].CastTitle());
    EXPECT_EQ(Item.Duration, Entries[I].DurationText());
    // The client reformats the station's start-time text, so it is compared through
    // FormatStartTime.
    EXPECT_EQ(Item.StartTime, FormatStartTime(Entries[I].StartTimeText()));
  }
  EXPECT_TRUE(Outcome->WorkerGone);
}

TEST_F(StationTest, PlayingPosition)
{
  ASSERT_TRUE(FStation->SetPlayingPosition(4));
  auto Outcome = RunWorker([](TAPI* W) { W->GetPlaybackInfo(); });
  ASSERT_EQ(Outcome->Calls, 1);
  ASSERT_TRUE(Outcome->Success) << Outcome->Error.toStdString();
  EXPECT_EQ(Outcome->Info.PlaylistPos, 4);
  // The station reports 0 while stopped, and the client passes it on unchanged.
  ASSERT_TRUE(FStation->SetPlayingPosition(0)); // stopped: nothing marked
  Outcome = RunWorker([](TAPI* W) { W->GetPlaybackInfo(); });
  EXPECT_EQ(Outcome->Info.PlaylistPos, 0);
}

TEST_F(StationTest, DeleteAndMove)
{
  QStringList Expected = StationTitles();
  auto Outcome = RunWorker([](TAPI* W) { W->DeletePlaylistTrack(0); });
  ASSERT_EQ(Outcome->Calls, 1);
  EXPECT_TRUE(Outcome->Success) << Outcome->Error.toStdString();
  EXPECT_TRUE(Outcome->Error.isEmpty());
  Expected.removeFirst();
  EXPECT_EQ(StationTitles(), Expected);

  // Dragging row 0 onto row 3.
  Outcome = RunWorker([](TAPI* W) { W->MovePlaylistTrack(0, 3); });
  ASSERT_EQ(Outcome->Calls, 1);
  EXPECT_TRUE(Outcome->Success) << Outcome->Error.toStdString();
  // QStringList::move(0, 3) mirrors the drag: the first title ends up at index 3.
  Expected.move(0, 3);
  EXPECT_EQ(StationTitles(), Expected);

  // A position the station does not have: its answer is the error text.
  Outcome = RunWorker([](TAPI* W) { W->DeletePlaylistTrack(99); });
  EXPECT_FALSE(Outcome->Success);
  // Row 99 appears as 100 in the station's answer, which shows the error text comes from the
  // station, counting from one.
  EXPECT_TRUE(Outcome->Error.contains("100")) << Outcome->Error.toStdString();
  // A refused delete leaves the playlist as it was.
  EXPECT_EQ(StationTitles(), Expected);
}

TEST_F(StationTest, UploadVoiceTrack)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("VT 01.flac");
  // sox writes half a second of a 440 Hz mono 16-bit tone at 44.1 kHz into the .flac path.
  ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", Path, "synth", "0.5",
                            "sine", "440"}),
            0);
  const int Before = FStation->Count();
  std::vector<std::pair<qint64, qint64>> Progress;
  QObject Receiver;
  const auto Outcome = RunWorker([&](TAPI* W) {
    // The progress slot is connected before the upload starts, so no report is missed. Each report
    // must arrive on the application's main thread.
    QObject::connect(W, &TAPI::UploadProgress, &Receiver, [&](qint64 ASent, qint64 ATotal) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      Progress.emplace_back(ASent, ATotal);
    });
    W->InsertVoiceTrack(3, Path);
  });
  ASSERT_EQ(Outcome->Calls, 1);
  ASSERT_TRUE(Outcome->Success) << Outcome->Error.toStdString();
  ASSERT_EQ(FStation->Count(), Before + 1);
  // Inserting at 3 puts the entry at index 2, the station's third row. Its title is the file name
  // without its extension.
  const TStationEntry Entry = FStation->Playlist().at(2);
  EXPECT_TRUE(Entry.VoiceTrack);
  EXPECT_EQ(Entry.SongTitle, "VT 01");
  QFile Original(Path), Stored(Entry.FileName);
  ASSERT_TRUE(Original.open(QIODevice::ReadOnly) && Stored.open(QIODevice::ReadOnly));
  // The stored file must be byte-for-byte the take that was sent.
  EXPECT_EQ(Stored.readAll(), Original.readAll());
  // The last report is the whole form.
  WaitUntil([&] { return !Progress.empty() && Progress.back().first == Progress.back().second; },
            2000);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back().first, Progress.back().second);
  // The sent count never goes backwards.
  for (size_t I = 1; I < Progress.size(); ++I)
    EXPECT_LE(Progress[I - 1].first, Progress[I].first);
}

// The form's bytes as the station receives them, against the plain way of making them (whole
// file, Base64, lines of 76, URL encoding): sizes around the Base64 group and line, and a file
// of several megabytes (many pieces, counted on two threads), with contents made of "+" or "/"
// only as well as random ones, through the vector routines and the table routines alike.
TEST_F(StationTest, UploadedFormEqualsThePlainEncoding)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("VT 02.flac");
  // Reference form: Base64, then a CRLF after every complete 76-character line, including a final
  // full one, then URL encoding. For example, 57 bytes give 76 characters plus CRLF, and 58 bytes
  // give 76, CRLF, then four more with no break.
  const auto PlainForm = [](const QByteArray& AContent) {
    const QByteArray Base64 = AContent.toBase64();
    QByteArray Lines;
    for (qsizetype I = 0; I < Base64.size(); I += 76) {
      Lines += Base64.mid(I, 76);
      if (Base64.size() - I >= 76)
        Lines += "\r\n";
    }
    return "user=Anna+Maria&pass=p%26ss+w%C3%B6rd&action=vexmo&fn=VT+02.flac&pos=2&vt=" +
           URLEncode(QString::fromLatin1(Lines));
  };
  const struct
  {
    const char* What;
    char Fill; // 0: random bytes
  } Contents[] = {{"random", 0}, {"every character a slash", char(0xFF)}, {"pluses", char(0xFB)}};
  // 57 bytes make one full Base64 line, 64 * 57 = 3648 gives sizes either side of 64 lines, and 5
  // << 20 is 5 MiB, many pieces.
  const qint64 Sizes[] = {0, 1, 2, 3, 55, 56, 57, 58, 76, 64 * 57 - 1, 64 * 57 + 1, 5 << 20};
  for (const bool Vectors : {true, false}) {
    // The vector pass is skipped where the CPU lacks the instructions. The table pass always runs.
    if (Vectors && !UrlBase64::VectorInstructionsAvailable())
      continue;
    UrlBase64::UseVectorInstructions(Vectors);
    for (const auto& Content : Contents) {
      for (const qint64 Size : Sizes) {
        QByteArray Bytes(Size, Content.Fill);
        if (Content.Fill == 0) {
          // Seeding with the size makes each size's random content repeatable.
          QRandomGenerator Random{quint32(Size)};
          for (char& Byte : Bytes)
            Byte = char(Random.bounded(256));
        }
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Bytes);
        File.close();
        // Cleared so that a request count of 1 refers to this upload alone.
        FStation->ClearRequests();
        const auto Outcome = RunWorker([&](TAPI* W) { W->InsertVoiceTrack(2, Path); });
        ASSERT_EQ(Outcome->Calls, 1);
        ASSERT_EQ(FStation->RequestCount(), 1);
        EXPECT_TRUE(FStation->Requests().back().Body == PlainForm(Bytes))
            << Content.What << ", " << Size << " bytes, vector routines " << Vectors;
      }
    }
  }
  // The loop's last pass leaves the vector routines off, so they are switched back on here.
  UrlBase64::UseVectorInstructions(true);
}

TEST_F(StationTest, WrongPasswordIsRefused)
{
  // This replaces the fixture's correct password, so the station refuses the request and no
  // playlist is delivered.
  UseServer("127.0.0.1", FStation->Port(), "Anna Maria", "wrong");
  const auto Outcome = RunWorker([](TAPI* W) { W->GetPlaylistContents(); });
  ASSERT_EQ(Outcome->Calls, 1);
  EXPECT_FALSE(Outcome->Success);
  EXPECT_EQ(Outcome->Error, "Access denied: wrong user name or password");
  EXPECT_EQ(Outcome->Playlist, nullptr);
}

TEST(StationHttps, SelfSignedCertificateIsRejected)
{
  QTemporaryDir Dir;
  const QString Cert = Dir.filePath("cert.pem"), Key = Dir.filePath("key.pem");
  ASSERT_EQ(RunTool("openssl",
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", Key, "-out", Cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                     "-addext", "subjectAltName=IP:127.0.0.1"}),
            0);
  TStationOptions Options;
  Options.CertFile = Cert;
  Options.KeyFile = Key;
  Options.LogToStderr = false;
  TStationServer Station(Options);
  ASSERT_TRUE(Station.Start()) << Station.ErrorText().toStdString();
  ASSERT_TRUE(Station.IsHttps());
  UseServer("127.0.0.1", Station.Port(), "demo", "demo", true);
  const auto Outcome = RunWorker([](TAPI* W) { W->GetPlaylistContents(); });
  EXPECT_EQ(Outcome->Calls, 1);
  EXPECT_FALSE(Outcome->Success);
  EXPECT_TRUE(Outcome->Error.contains("SSL certificate problem: self-signed certificate"))
      << Outcome->Error.toStdString();
  // Rejection happens during the handshake, so the station records no request at all.
  EXPECT_EQ(Station.RequestCount(), 0);
}
