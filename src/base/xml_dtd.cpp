/*
 * Reads a document type declaration: the root name, the external identifier, the internal subset
 * through TDtdReader, then the external subset, which does not replace declarations already made.
 * The first declaration read records its bounds in FDtdcStart and FDtdcFinal; a later pass over
 * the same text reuses them. Any other declaration, or one met inside an entity's text, is only
 * passed over by SkipDtdc.
 */
#include "base/xml_dtd.h"

using namespace XmlScanText;

void TXmlParser::ScanDtdc(const char16_t* AStart)
{
  CurPartType = ptDtdc;
  CurName.clear();
  CurContent.clear();
  if (FDtdcFinal && AStart == FDtdcStart) {
    // Declared already on an earlier pass over this text.
    CurFinal = FDtdcFinal;
    FNext = CurFinal + 1;
    return;
  }
  if (FDtdcFinal || !EntityStack.empty()) {
    SkipDtdc(AStart);
    return;
  }
  // Past the nine characters of "<!DOCTYPE".
  const char16_t* P = AStart + 9;
  while (IsWs(*P))
    ++P;
  if (IsNameStart(*P)) {
    const char16_t* E = P + 1;
    while (*E && !IsWs(*E) && !IsDtdDelim(*E))
      ++E;
    FRootName = QString(QC(P), E - P);
    P = E;
  }
  while (IsWs(*P))
    ++P;
  QString PublicId, SystemId;
  bool HasExternal = false;
  if (At(P, u"SYSTEM") || At(P, u"PUBLIC")) {
    TDtdReader R(*this, P, EndOfText(P), false);
    HasExternal = R.ReadExternalId(PublicId, SystemId, false);
    P = R.Here();
  }
  while (IsWs(*P))
    ++P;
  if (*P == u'[') {
    TDtdReader R(*this, P + 1, EndOfText(P + 1), false);
    R.Read();
    P = R.Here();
    if (*P == u']')
      ++P;
  }
  const char16_t* Gt = FindChar(P, u'>');
  // Without a ">" the part ends at the last character of the text.
  CurFinal = Gt ? Gt : EndOfText(P) - 1;
  FNext = CurFinal + 1;
  FDtdcStart = AStart;
  FDtdcFinal = CurFinal;
  // The internal subset comes first and wins over the external one, which may use the parameter
  // entities declared there.
  if (HasExternal && !SystemId.isEmpty()) {
    if (std::unique_ptr<TXmlParser> X = LoadExternalEntity(SystemId, PublicId, QString())) {
      const char16_t* T = SkipTextDecl(X->FBuffer);
      const char16_t* End = EndOfText(T);
      // The external subset's size is charged to the entity budget; when too little is left, none
      // of it is read.
      if (TakeBudget(End - T)) {
        TDtdReader R(*this, T, End, true);
        R.Read();
      }
    }
  }
}

void TXmlParser::SkipDtdc(const char16_t* AStart)
{
  const char16_t* P = AStart + 9;
  bool Subset = false;
  for (; *P; ++P) {
    const char16_t C = *P;
    if (C == u'"' || C == u'\'') {
      const char16_t* Q = FindChar(P + 1, C);
      if (!Q) {
        P = EndOfText(P);
        break;
      }
      P = Q;
    } else if (Subset && At(P, u"<!--")) {
      const char16_t* Q = Find3(P + 4, u'-', u'-', u'>');
      if (!Q) {
        P = EndOfText(P);
        break;
      }
      P = Q + 2;
    } else if (C == u'[') {
      Subset = true;
    } else if (C == u']') {
      Subset = false;
    } else if (C == u'>' && !Subset) {
      break;
    }
  }
  // When a quote or comment stays open, P stands on the terminating NUL, so the part ends one
  // character before it.
  CurFinal = *P ? P : P - 1;
  FNext = CurFinal + 1;
}
