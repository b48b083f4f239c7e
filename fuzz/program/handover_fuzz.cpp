// Feeds arbitrary bytes as hand-over request and answer lines.
//
// Besides not crashing, a line read as a request is written back as a line that reads as the same
// request, and an answer survives the same round unless its text held a line end.
#include "program/take_handover_protocol.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ACondition, const char* AWhat, const QByteArray& ALine)
{
  if (ACondition)
    return;
  std::fprintf(stderr, "%s\n--- line ---\n%s\n", AWhat, ALine.constData());
  std::abort();
}

bool Same(const TTakeHandoverRequest& A, const TTakeHandoverRequest& B)
{
  return A.Verb == B.Verb && A.File == B.File && A.Slot == B.Slot &&
         (A.Verb != hvSlot || A.Query == B.Query);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray Line(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  TTakeHandoverRequest Request;
  // The receiving end reads up to a line end, so a line never holds one.
  if (!Line.contains('\n') && ParseTakeHandoverRequest(Line, Request)) {
    const QByteArray Written = EncodeTakeHandoverRequest(Request);
    Check(Written.endsWith('\n') && Written.count('\n') == 1, "a request is not one line", Written);
    TTakeHandoverRequest Again;
    Check(ParseTakeHandoverRequest(Written, Again), "a written request does not read", Written);
    Check(Same(Request, Again), "a request changes between writing and reading", Written);
  }

  const TTakeHandoverAnswer Answer = ParseTakeHandoverAnswer(Line);
  const QByteArray Written = EncodeTakeHandoverAnswer(Answer);
  Check(Written.endsWith('\n'), "an answer has no line end", Written);
  if (!Line.contains('\n')) {
    const TTakeHandoverAnswer Again = ParseTakeHandoverAnswer(Written.chopped(1));
    Check(Again.Ok == Answer.Ok && Again.Kind == Answer.Kind, "an answer changes its kind",
          Written);
  }
  return 0;
}
