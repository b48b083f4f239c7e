// Character tests and searches that the XML scanner's sources share. Internal to src/base.
#pragma once

#include <QChar>
#include <QString>

namespace XmlScanText {

inline bool IsWs(char16_t C)
{
  return C == 32 || C == 10 || C == 13 || C == 9;
}

inline bool IsNameStart(char16_t C)
{
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C == u':' ||
         (C >= 0xC0 && C <= 0xFF && C != 0xD7 && C != 0xF7);
}

inline const QChar* QC(const char16_t* P)
{
  return reinterpret_cast<const QChar*>(P);
}

inline const char16_t* U(const QString& S)
{
  return reinterpret_cast<const char16_t*>(S.utf16());
}

inline const char16_t* D(const QString& S)
{
  return reinterpret_cast<const char16_t*>(S.constData());
}

// Literal comparison at APos; stops at the first difference, so never reads past a NUL.
inline bool At(const char16_t* APos, const char16_t* ALiteral)
{
  for (; *ALiteral; ++APos, ++ALiteral)
    if (*APos != *ALiteral)
      return false;
  return true;
}

// First occurrence of the two-character sequence A B at or after APos, or none.
inline const char16_t* Find2(const char16_t* APos, char16_t A, char16_t B)
{
  for (; *APos; ++APos)
    if (*APos == A && APos[1] == B)
      return APos;
  return nullptr;
}

inline const char16_t* Find3(const char16_t* APos, char16_t A, char16_t B, char16_t C)
{
  for (; *APos; ++APos)
    if (*APos == A && APos[1] == B && APos[2] == C)
      return APos;
  return nullptr;
}

inline const char16_t* FindChar(const char16_t* APos, char16_t A)
{
  while (*APos && *APos != A)
    ++APos;
  return *APos ? APos : nullptr;
}

inline const char16_t* EndOfText(const char16_t* APos)
{
  while (*APos)
    ++APos;
  return APos;
}

// An external entity's text without its text declaration ("<?xml encoding=...?>").
inline const char16_t* SkipTextDecl(const char16_t* AText)
{
  if (At(AText, u"<?xml") && IsWs(AText[5])) {
    const char16_t* E = Find2(AText + 5, u'?', u'>');
    return E ? E + 2 : EndOfText(AText);
  }
  return AText;
}

} // namespace XmlScanText
