// A failed request in plain words: unreachable station, refused credentials, the station's
// answer.
#pragma once

#include <QString>

class TAPI;

// ASender is a worker whose request failed, inside its callback. ARetrySeconds >= 0: the request
// is tried again by itself that often, and the words say so; -1: it is not tried again.
QString DescribeRequestFailure(const TAPI& ASender, int ARetrySeconds = -1);

// What a failed delete, move or upload says to the presenter: the station's own answer where
// there was one; for a connection that failed, what happened in words ("The station stopped
// answering during the upload.") with the technical text below it.
QString DescribeEditFailure(const TAPI& ASender);
