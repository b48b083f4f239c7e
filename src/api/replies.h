// Reading the station's replies to the read requests. Plain functions of the reply's text, so
// that they can be used and tried without a connection.
#pragma once

#include "api/playlist_item.h"

#include <QString>
#include <memory>

template <class T> struct TReplyResult
{
  bool Success = false;
  T Value;
  QString Error; // why not, when !Success
};

// The TRACK elements of a getplaylist2 reply (any case of the element name), in order: their
// CASTTITLE, DURATION and STARTTIME (in the user's long time format) attributes. Text that holds
// no such element gives an empty list.
TReplyResult<std::unique_ptr<TPlaylist>> ParsePlaylistReply(const QString& AText);

// The playlistpos attribute of the last Playback element of a playbackinfo reply: -1 when that
// element has none or no number, 0 when the reply has no such element.
TReplyResult<TPlaybackInfo> ParsePlaybackInfoReply(const QString& AText);
