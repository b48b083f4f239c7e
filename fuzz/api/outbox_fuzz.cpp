// Feeds arbitrary bytes as the outbox file's text.
//
// Besides not crashing, the records read are written as text that reads back as the same records
// with no problem named, and that text is stable from then on.
#include "api/outbox.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ACondition, const char* AWhat, const QByteArray& AText)
{
  if (ACondition)
    return;
  std::fprintf(stderr, "%s\n--- text ---\n%s\n", AWhat, AText.constData());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray Data(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  QStringList Problems;
  const QList<TOutboxRecord> Records = ParseOutboxText(Data, Problems);
  for (const TOutboxRecord& Record : Records)
    OutboxDisplayText(Record);
  const QByteArray Written = OutboxText(Records);
  QStringList Again;
  const QList<TOutboxRecord> Read = ParseOutboxText(Written, Again);
  Check(Again.isEmpty(), "written records name a problem when read", Written);
  Check(Read == Records, "records change between writing and reading", Written);
  Check(OutboxText(Read) == Written, "the written text is not stable", Written);
  return 0;
}
