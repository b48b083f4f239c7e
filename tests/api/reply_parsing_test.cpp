// How playlist and playing-position replies are read.
#include "api/replies.h"
#include "api/start_time.h"
#include "api_test_support.h"
#include "capture_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList Titles(const TPlaylist& AList)
{
  QStringList Result;
  for (const TPlaylistItem& Item : AList)
    Result.append(Item.Title);
  return Result;
}

} // namespace

TEST(ReplyParsing, PlaylistEntries)
{
  // Each case pairs a reply body with the titles read from it, in order. Text, comments and CDATA
  // inside a TRACK add no entries, and a lower-case track element still counts. An entry without
  // an exact-case CASTTITLE attribute gets an empty title. TRACKS, OTHER and a stray closing tag
  // add nothing. An empty or non-XML body still succeeds, with an empty list.
  const struct
  {
    QByteArray Body;
    QStringList Titles;
  } Cases[] = {
      {"<?xml version=\"1.0\"?><PLAYLIST><TRACK CASTTITLE=\"A\"/><TRACK CASTTITLE=\"B\"/>"
       "<TRACK CASTTITLE=\"C\"/></PLAYLIST>",
       {"A", "B", "C"}},
      {"<TRACK CASTTITLE=\"A\">text<!-- note --><![CDATA[x]]></TRACK>", {"A"}},
      {"<track CASTTITLE=\"lower\"/><Track casttitle=\"wrong case\"/>", {"lower", ""}},
      {"<TRACKS CASTTITLE=\"no\"/><OTHER/></TRACK>", {}},
      {"", {}},
      {"this is no XML at all", {}},
  };
  for (const auto& Case : Cases) {
    const auto Result = ParsePlaylistReply(QString::fromUtf8(Case.Body));
    EXPECT_TRUE(Result.Success) << Case.Body.toStdString();
    // ASSERT rather than EXPECT, because the next line dereferences the list.
    ASSERT_NE(Result.Value, nullptr);
    EXPECT_EQ(Titles(*Result.Value), Case.Titles) << Case.Body.toStdString();
  }
}

namespace {

// Shared by the direct parse and the worker path, so both are checked by the same ExpectFields.
const char* const FieldsReply = "<PLAYLIST>"
                                "<TRACK CASTTITLE=\"Song\" DURATION=\"3:25\" STARTTIME=\"1:2:3\"/>"
                                // Not a time of day: the entry keeps the text and the request
                                // still succeeds.
                                "<TRACK CASTTITLE=\"Odd\" DURATION=\"\" STARTTIME=\"25:61:00\"/>"
                                "<TRACK CASTTITLE=\"Short\" STARTTIME=\"9:05\"/>"
                                "</PLAYLIST>";

// Only the first entry's start time is a readable time. The other two, "25:61:00" and the two-part
// "9:05", come back as the station's text unchanged.
void ExpectFields(const TPlaylist& List)
{
  // The size is asserted first so the indexing below stays inside the list.
  ASSERT_EQ(List.size(), 3u);
  EXPECT_EQ(List[0].Title, "Song");
  EXPECT_EQ(List[0].Duration, "3:25");
  EXPECT_EQ(List[0].StartTime, FormatStartTime("1:2:3"));
  EXPECT_TRUE(List[0].StartTime.contains("02:03")); // every long format writes mm and ss
  EXPECT_EQ(List[1].StartTime, "25:61:00");
  EXPECT_EQ(List[1].Duration, "");
  EXPECT_EQ(List[2].StartTime, "9:05");
  // An absent DURATION attribute and an empty one both give an empty string.
  EXPECT_EQ(List[2].Duration, ""); // missing attribute
}

} // namespace

TEST(ReplyParsing, EntryFields)
{
  const auto Result = ParsePlaylistReply(QString::fromUtf8(FieldsReply));
  ASSERT_TRUE(Result.Success) << Result.Error.toStdString();
  ASSERT_NE(Result.Value, nullptr);
  ExpectFields(*Result.Value);
}

// The whole path: the worker fetches, decodes and parses the reply.
TEST(ReplyParsing, EntryFieldsThroughTheWorker)
{
  TCaptureServer Server;
  UseServer("127.0.0.1", Server.Port());
  Server.SetReply(200, FieldsReply, "text/xml; charset=utf-8");
  // Calls being 1 means the worker reported its result exactly once.
  const auto Outcome = RunWorker([](TAPI* W) { W->GetPlaylistContents(); });
  ASSERT_EQ(Outcome->Calls, 1);
  ASSERT_TRUE(Outcome->Success) << Outcome->Error.toStdString();
  ASSERT_NE(Outcome->Playlist, nullptr);
  ExpectFields(*Outcome->Playlist);

  // The same server is reused with a new reply for the second request.
  Server.SetReply(200, "<Playback playlistpos=\"7\"/>", "text/xml");
  const auto Info = RunWorker([](TAPI* W) { W->GetPlaybackInfo(); });
  ASSERT_EQ(Info->Calls, 1);
  EXPECT_TRUE(Info->Success);
  EXPECT_EQ(Info->Info.PlaylistPos, 7);
}

TEST(ReplyParsing, PlayingPosition)
{
  // The position comes from a Playback element's playlistpos, whose element name is matched in any
  // case and which may be nested. An empty, non-numeric, absent or wrong-case attribute gives -1.
  // With two elements the later one wins, so the second case gives 5. No such element, or an empty
  // body, gives 0. Every case succeeds.
  const struct
  {
    QByteArray Body;
    int Pos;
  } Cases[] = {
      {"<Playback playlistpos=\"7\"/>", 7},
      {"<?xml version=\"1.0\"?><Info><PLAYBACK playlistpos=\"3\" state=\"playing\"></PLAYBACK>"
       "</Info>",
       3},
      {"<Playback playlistpos=\"\"/>", -1},
      {"<Playback playlistpos=\"seven\"/>", -1},
      {"<Playback/>", -1},
      {"<Playback PlaylistPos=\"4\"/>", -1}, // attribute names are exact
      {"<Playback playlistpos=\"2\"/><Playback playlistpos=\"5\"/>", 5},
      {"<Info/>", 0},
      {"", 0},
  };
  for (const auto& Case : Cases) {
    const auto Result = ParsePlaybackInfoReply(QString::fromUtf8(Case.Body));
    EXPECT_TRUE(Result.Success);
    EXPECT_EQ(Result.Value.PlaylistPos, Case.Pos) << Case.Body.toStdString();
  }
}

TEST(ReplyParsing, UploadSucceedsOnAny2xx)
{
  TCaptureServer Server;
  UseServer("127.0.0.1", Server.Port());
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("vt.flac");
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("fLaC");
  File.close();
  const struct
  {
    int Status;
    QByteArray Body;
    bool Success;
  } Cases[] = {{200, "OK", true},
               {200, "nonsense", true},
               {201, "", true},
               {403, "Wrong password", false},
               {500, "", false}};
  for (const auto& Case : Cases) {
    Server.SetReply(Case.Status, Case.Body, "text/plain");
    const auto Outcome = RunWorker([&](TAPI* W) { W->InsertVoiceTrack(1, Path); });
    ASSERT_EQ(Outcome->Calls, 1);
    EXPECT_EQ(Outcome->Success, Case.Success) << Case.Status;
    // An error reply without a body is told by its status line.
    const QString Error = Case.Success          ? QString()
                          : Case.Body.isEmpty() ? QStringLiteral("HTTP %1 ").arg(Case.Status)
                                                : QString::fromUtf8(Case.Body);
    // With an empty body only the "HTTP <status> " prefix is fixed; the rest of the error text is
    // not checked.
    if (Case.Body.isEmpty() && !Case.Success)
      EXPECT_TRUE(Outcome->Error.startsWith(Error)) << Outcome->Error.toStdString();
    else
      EXPECT_EQ(Outcome->Error, Error);
  }
}
