/*
 * Turns the station's XML replies into a playlist or a playback position by scanning their tags
 * with TXmlParser. Both functions report success whatever the text holds.
 */
#include "api/replies.h"

#include "api/start_time.h"
#include "base/xml_scanner.h"

TReplyResult<std::unique_ptr<TPlaylist>> ParsePlaylistReply(const QString& AText)
{
  auto List = std::make_unique<TPlaylist>();
  const TStartTimeFormat StartTimes;
  TXmlParser Parser;
  Parser.LoadFromBuffer(AText);
  while (Parser.Scan()) {
    // Start tags and self-closing tags both count, so <TRACK ...> and <TRACK .../> each add an
    // entry. STARTTIME goes through the one formatter built before the loop.
    if ((Parser.CurPartType == ptStartTag || Parser.CurPartType == ptEmptyTag) &&
        Parser.CurName.compare(QLatin1String("TRACK"), Qt::CaseInsensitive) == 0)
      List->push_back({Parser.CurAttr.Value(u"CASTTITLE"), Parser.CurAttr.Value(u"DURATION"),
                       StartTimes.Format(Parser.CurAttr.Value(u"STARTTIME"))});
  }
  return {true, std::move(List), QString()};
}

TReplyResult<TPlaybackInfo> ParsePlaybackInfoReply(const QString& AText)
{
  TPlaybackInfo Info;
  TXmlParser Parser;
  Parser.LoadFromBuffer(AText);
  while (Parser.Scan()) {
    if ((Parser.CurPartType == ptStartTag || Parser.CurPartType == ptEmptyTag) &&
        Parser.CurName.compare(QLatin1String("Playback"), Qt::CaseInsensitive) == 0) {
      const TNvpNode* Pos = Parser.CurAttr.Node(u"playlistpos");
      bool Ok = false;
      const int Value = Pos ? Pos->Value.trimmed().toInt(&Ok, 10) : 0;
      // Each matching Playback element overwrites the position, so the last one wins. A missing
      // attribute, or text such as "x", gives -1.
      Info.PlaylistPos = Ok ? Value : -1;
    }
  }
  return {true, Info, QString()};
}
