// Reading the document type declaration: its markup declarations, parameter entities, the
// external subset and conditional sections. Internal to the XML scanner (see xml_scanner.h);
// the scanner's entry points are TXmlParser::ScanDtdc and SkipDtdc in xml_dtd.cpp.
#pragma once

#include "base/xml_scan_text.h"
#include "base/xml_scanner.h"

#include <QString>
#include <memory>
#include <vector>

namespace XmlScanText {

// Characters that end a name inside the document type declaration.
inline bool IsDtdDelim(char16_t C)
{
  switch (C) {
  case u'>':
  case u'<':
  case u'(':
  case u')':
  case u'|':
  case u',':
  case u'"':
  case u'\'':
  case u'[':
  case u']':
  case u'%':
  case u';':
  case u'?':
  case u'*':
  case u'+':
  case u'=':
    return true;
  default:
    return false;
  }
}

} // namespace XmlScanText

// Reads markup declarations from a stack of texts: the internal subset or the external subset at
// the bottom, the replacement texts of parameter entities above it.
struct TXmlParser::TDtdReader
{
  struct TFrame
  {
    const char16_t* Pos = nullptr;
    const char16_t* End = nullptr;
    QString Hold;                         // replacement text of a parameter entity
    std::unique_ptr<TXmlParser> Instance; // scanner owning an external entity's text
    QString Name;                         // the parameter entity, to refuse self-reference
  };

  TXmlParser& P;
  bool External; // the external subset: declarations already made are kept
  bool Internal; // the internal subset: "]" at the bottom level ends it
  std::vector<TFrame> Frames;
  std::vector<TFrame> Done; // finished texts, kept until the current declaration is reported
  int IncludeDepth = 0;

  TDtdReader(TXmlParser& AParser, const char16_t* AStart, const char16_t* AEnd, bool AExternal)
      : P(AParser), External(AExternal), Internal(!AExternal)
  {
    TFrame F;
    F.Pos = AStart;
    F.End = AEnd;
    Frames.push_back(std::move(F));
  }

  char16_t Peek()
  {
    for (;;) {
      TFrame& F = Frames.back();
      if (F.Pos < F.End)
        return *F.Pos;
      if (Frames.size() == 1)
        return 0;
      Done.push_back(std::move(F));
      Frames.pop_back();
    }
  }
  const char16_t* Here()
  {
    Peek();
    return Frames.back().Pos;
  }
  void Advance() { ++Frames.back().Pos; }
  // Literal at the current position of the current text.
  bool At(const char16_t* ALiteral)
  {
    Peek();
    const TFrame& F = Frames.back();
    const char16_t* Q = F.Pos;
    for (; *ALiteral; ++Q, ++ALiteral)
      if (Q >= F.End || *Q != *ALiteral)
        return false;
    return true;
  }
  void Skip(int N) { Frames.back().Pos += N; }
  bool AtBottomEnd() { return Internal && Frames.size() == 1 && Peek() == u']'; }

  // A parameter-entity reference "%name;" at the current position: expands it (with a blank on
  // each side when APad, as between declarations) and returns true; false when there is none.
  bool TryPE(bool APad)
  {
    Peek();
    TFrame& F = Frames.back();
    const char16_t* S = F.Pos + 1;
    if (S >= F.End || !XmlScanText::IsNameStart(*S))
      return false;
    const char16_t* E = S + 1;
    while (E < F.End && !XmlScanText::IsWs(*E) && !XmlScanText::IsDtdDelim(*E))
      ++E;
    if (E >= F.End || *E != u';')
      return false;
    const QString Name(XmlScanText::QC(S), E - S);
    F.Pos = E + 1;
    const auto* Ent = static_cast<const TEntityDef*>(P.ParEntities.Node(Name));
    if (!Ent || int(Frames.size()) > MaxEntityDepth)
      return true;
    for (const TFrame& G : Frames)
      if (G.Name == Name)
        return true;
    TFrame N;
    N.Name = Name;
    QStringView Text;
    if (Ent->External) {
      N.Instance = P.LoadExternalEntity(Ent->SystemId, Ent->PublicId, Ent->NotationName);
      if (N.Instance) {
        const char16_t* T = XmlScanText::SkipTextDecl(N.Instance->FBuffer);
        Text = QStringView(T, XmlScanText::EndOfText(T));
      }
    } else {
      Text = Ent->Value;
    }
    if (!P.TakeBudget(Text.size()))
      return true;
    if (APad)
      N.Hold = u' ' + Text.toString() + u' ';
    else if (!Ent->External)
      N.Hold = Ent->Value;
    if (!N.Hold.isNull() || Text.isEmpty()) {
      N.Pos = XmlScanText::U(N.Hold);
      N.End = N.Pos + N.Hold.size();
    } else {
      N.Pos = Text.utf16();
      N.End = N.Pos + Text.size();
    }
    Frames.push_back(std::move(N));
    return true;
  }

  void SkipWsPE()
  {
    for (;;) {
      const char16_t C = Peek();
      if (XmlScanText::IsWs(C))
        Advance();
      else if (C == u'%' && TryPE(true))
        continue;
      else
        return;
    }
  }

  QString ReadName()
  {
    QString S;
    char16_t C = Peek();
    if (!XmlScanText::IsNameStart(C))
      return S;
    while (C != 0 && !XmlScanText::IsWs(C) && !XmlScanText::IsDtdDelim(C)) {
      S += QChar(C);
      Advance();
      C = Peek();
    }
    return S;
  }

  // A quoted literal; parameter-entity references inside are expanded when AExpandPE (entity
  // values). A quote inside an expanded text does not close the literal.
  QString ReadLiteral(bool AExpandPE)
  {
    QString S;
    const char16_t Quote = Peek();
    Advance();
    const size_t Depth = Frames.size();
    for (;;) {
      const char16_t C = Peek();
      if (C == 0)
        break;
      if (C == Quote && Frames.size() <= Depth) {
        Advance();
        break;
      }
      if (AExpandPE && C == u'%' && TryPE(false))
        continue;
      S += QChar(C);
      Advance();
    }
    return S;
  }

  bool AtQuote()
  {
    const char16_t C = Peek();
    return C == u'"' || C == u'\'';
  }

  // SYSTEM "id" | PUBLIC "pub" ["id"]; false when neither keyword stands here.
  bool ReadExternalId(QString& APublicId, QString& ASystemId, bool ASystemOptional)
  {
    if (At(u"SYSTEM")) {
      Skip(6);
      SkipWsPE();
      if (AtQuote())
        ASystemId = ReadLiteral(false);
      return true;
    }
    if (At(u"PUBLIC")) {
      Skip(6);
      SkipWsPE();
      if (AtQuote())
        APublicId = ReadLiteral(false);
      SkipWsPE();
      if (AtQuote())
        ASystemId = ReadLiteral(false);
      Q_UNUSED(ASystemOptional);
      return true;
    }
    return false;
  }

  // Ends a declaration: up to and including its ">"; in the internal subset a "]" at the bottom
  // level stops the search, so that a broken declaration cannot swallow the rest of the document.
  const char16_t* FinishDecl()
  {
    for (;;) {
      const char16_t C = Peek();
      if (C == 0 || AtBottomEnd())
        return Here();
      if (C == u'>') {
        const char16_t* F = Here();
        Advance();
        return F;
      }
      if (C == u'"' || C == u'\'') {
        ReadLiteral(false);
        continue;
      }
      Advance();
    }
  }

  void Report(TDtdElementRec& ARec, const char16_t* AStart, const char16_t* AFinal)
  {
    ARec.Start = AStart;
    ARec.Final = AFinal;
    P.DtdElementFound(ARec);
  }

  // Text up to ">" at the bottom of the current declaration, without whitespace (content
  // models and enumerations carry no meaning in it).
  QString ReadModel(char16_t AStop)
  {
    QString S;
    for (;;) {
      const char16_t C = Peek();
      if (C == 0 || C == u'>' || AtBottomEnd())
        break;
      if (C == u'%' && TryPE(true))
        continue;
      Advance();
      if (!XmlScanText::IsWs(C))
        S += QChar(C);
      if (C == AStop)
        break;
    }
    return S;
  }

  void ReadElement(const char16_t* AStart)
  {
    Skip(9);
    SkipWsPE();
    const QString Name = ReadName();
    SkipWsPE();
    const QString Model = ReadModel(0);
    const char16_t* Final = FinishDecl();
    if (Name.isEmpty()) {
      ReportError(AStart, Final);
      return;
    }
    TElemDef* Def = P.Elements.Node(Name);
    const bool Known = Def && !Def->Definition.isEmpty();
    if (!Def) {
      auto New = std::make_unique<TElemDef>();
      New->Name = Name;
      Def = New.get();
      P.Elements.Add(std::move(New));
    }
    if (!(External && Known)) {
      Def->Definition = Model;
      if (Model == u"EMPTY")
        Def->ElemType = etEmpty;
      else if (Model == u"ANY")
        Def->ElemType = etAny;
      else if (Model.startsWith(u"(#PCDATA"))
        Def->ElemType = etMixed;
      else
        Def->ElemType = etChildren;
    }
    TDtdElementRec Rec;
    Rec.ElementType = deElement;
    Rec.ElemDef = Def;
    Report(Rec, AStart, Final);
  }

  void ReadAttList(const char16_t* AStart)
  {
    Skip(9);
    SkipWsPE();
    const QString Name = ReadName();
    if (Name.isEmpty()) {
      ReportError(AStart, FinishDecl());
      return;
    }
    TElemDef* Def = P.Elements.Node(Name);
    if (!Def) {
      auto New = std::make_unique<TElemDef>();
      New->Name = Name;
      Def = New.get();
      P.Elements.Add(std::move(New));
    }
    for (;;) {
      SkipWsPE();
      const char16_t C = Peek();
      if (C == 0 || C == u'>' || AtBottomEnd())
        break;
      const QString AttrName = ReadName();
      if (AttrName.isEmpty())
        break;
      auto AD = std::make_unique<TAttrDef>(AttrName);
      SkipWsPE();
      if (Peek() == u'(') {
        AD->TypeDef = ReadModel(u')');
        AD->AttrType = atEnumeration;
      } else {
        const QString Type = ReadName();
        AD->TypeDef = Type;
        static const struct
        {
          const char16_t* Name;
          TAttrType Type;
        } KTypes[] = {{u"CDATA", atCData},      {u"ID", atID},
                      {u"IDREF", atIdRef},      {u"IDREFS", atIdRefs},
                      {u"ENTITY", atEntity},    {u"ENTITIES", atEntities},
                      {u"NMTOKEN", atNmToken},  {u"NMTOKENS", atNmTokens},
                      {u"NOTATION", atNotation}};
        bool Found = false;
        for (const auto& T : KTypes)
          if (Type == QStringView(T.Name)) {
            AD->AttrType = T.Type;
            Found = true;
          }
        if (!Found)
          break;
        if (AD->AttrType == atNotation) {
          SkipWsPE();
          if (Peek() == u'(')
            AD->Notations = ReadModel(u')');
        }
      }
      SkipWsPE();
      if (Peek() == u'#') {
        Advance();
        const QString Kw = ReadName();
        if (Kw == u"REQUIRED") {
          AD->DefaultType = adRequired;
        } else if (Kw == u"IMPLIED") {
          AD->DefaultType = adImplied;
        } else if (Kw == u"FIXED") {
          AD->DefaultType = adFixed;
          SkipWsPE();
          if (AtQuote())
            AD->Value = ReadLiteral(false);
        } else {
          break;
        }
      } else if (AtQuote()) {
        AD->DefaultType = adDefault;
        AD->Value = ReadLiteral(false);
      } else {
        break;
      }
      if (!(External && Def->Node(AttrName)))
        Def->AddOrReplace(std::move(AD));
    }
    const char16_t* Final = FinishDecl();
    TDtdElementRec Rec;
    Rec.ElementType = deAttList;
    Rec.ElemDef = Def;
    Report(Rec, AStart, Final);
  }

  void ReadEntity(const char16_t* AStart)
  {
    Skip(8);
    SkipWsPE();
    bool Parameter = false;
    if (Peek() == u'%') {
      // "% name" declares; "%name;" would be a reference, which SkipWsPE has expanded already.
      Parameter = true;
      Advance();
      SkipWsPE();
    }
    const QString Name = ReadName();
    SkipWsPE();
    auto Def = std::make_unique<TEntityDef>(Name);
    bool Ok = !Name.isEmpty();
    if (AtQuote()) {
      Def->Value = ReadLiteral(true);
    } else if (ReadExternalId(Def->PublicId, Def->SystemId, false)) {
      Def->External = true;
      SkipWsPE();
      if (!Parameter && At(u"NDATA")) {
        Skip(5);
        SkipWsPE();
        Def->NotationName = ReadName();
      }
    } else {
      Ok = false;
    }
    const char16_t* Final = FinishDecl();
    if (!Ok) {
      ReportError(AStart, Final);
      return;
    }
    TNvpList& List = Parameter ? P.ParEntities : P.Entities;
    TEntityDef* Kept = static_cast<TEntityDef*>(List.Node(Name));
    if (!(External && Kept)) {
      Kept = Def.get();
      List.AddOrReplace(std::move(Def));
    }
    TDtdElementRec Rec;
    Rec.ElementType = deEntity;
    Rec.EntityDef = Kept;
    Report(Rec, AStart, Final);
  }

  void ReadNotation(const char16_t* AStart)
  {
    Skip(10);
    SkipWsPE();
    const QString Name = ReadName();
    SkipWsPE();
    auto Def = std::make_unique<TNotationDef>(Name);
    QString SystemId;
    const bool Ok = !Name.isEmpty() && ReadExternalId(Def->PublicId, SystemId, true);
    Def->Value = SystemId;
    const char16_t* Final = FinishDecl();
    if (!Ok) {
      ReportError(AStart, Final);
      return;
    }
    TNotationDef* Kept = static_cast<TNotationDef*>(P.Notations.Node(Name));
    if (!(External && Kept)) {
      Kept = Def.get();
      P.Notations.AddOrReplace(std::move(Def));
    }
    TDtdElementRec Rec;
    Rec.ElementType = deNotation;
    Rec.NotationDef = Kept;
    Report(Rec, AStart, Final);
  }

  // Comment or processing instruction: both end within the text they start in.
  void ReadCommentOrPI(const char16_t* AStart, bool AComment)
  {
    TFrame& F = Frames.back();
    const char16_t* S = F.Pos + (AComment ? 4 : 2);
    const char16_t* Q = S;
    const char16_t* Stop = nullptr;
    for (; Q < F.End; ++Q)
      if (AComment ? (Q + 2 < F.End && Q[0] == u'-' && Q[1] == u'-' && Q[2] == u'>')
                   : (Q + 1 < F.End && Q[0] == u'?' && Q[1] == u'>')) {
        Stop = Q;
        break;
      }
    const char16_t* Final = Stop ? Stop + (AComment ? 2 : 1) : F.End - 1;
    F.Pos = Final + 1;
    TDtdElementRec Rec;
    if (AComment) {
      Rec.ElementType = deComment;
      Report(Rec, AStart, Final);
      return;
    }
    const char16_t* ContentEnd = Stop ? Stop : F.End;
    const char16_t* T = S;
    while (T < ContentEnd && !XmlScanText::IsWs(*T) && *T != u'?' && *T != u'>')
      ++T;
    TAttrList Attrs;
    Rec.ElementType = dePI;
    Rec.Target = QString(XmlScanText::QC(S), T - S);
    Rec.Content = QString(XmlScanText::QC(T), ContentEnd - T);
    const char16_t* Ignored;
    Attrs.Analyze(XmlScanText::U(Rec.Content), Ignored);
    Rec.AttrList = &Attrs;
    Report(Rec, AStart, Final);
  }

  void ReportError(const char16_t* AStart, const char16_t* AFinal)
  {
    TDtdElementRec Rec;
    Rec.ElementType = deError;
    Rec.Pos = AStart;
    Report(Rec, AStart, AFinal);
  }

  // <![INCLUDE[ ... ]]> reads on; <![IGNORE[ ... ]]> is skipped with its nested sections.
  void ReadConditional(const char16_t* AStart)
  {
    Skip(3);
    SkipWsPE();
    const QString Kw = ReadName();
    SkipWsPE();
    if (Peek() == u'[')
      Advance();
    if (Kw == u"INCLUDE") {
      ++IncludeDepth;
      return;
    }
    if (Kw != u"IGNORE") {
      ReportError(AStart, FinishDecl());
      return;
    }
    int Depth = 1;
    while (Depth > 0) {
      const char16_t C = Peek();
      if (C == 0)
        return;
      if (At(u"<![")) {
        ++Depth;
        Skip(3);
      } else if (At(u"]]>")) {
        --Depth;
        Skip(3);
      } else {
        Advance();
      }
    }
  }

  void Read()
  {
    for (;;) {
      Done.clear();
      SkipWsPE();
      if (IncludeDepth > 0 && At(u"]]>")) {
        --IncludeDepth;
        Skip(3);
        continue;
      }
      const char16_t C = Peek();
      if (C == 0 || AtBottomEnd())
        return;
      const char16_t* Start = Here();
      if (At(u"<!ELEMENT"))
        ReadElement(Start);
      else if (At(u"<!ATTLIST"))
        ReadAttList(Start);
      else if (At(u"<!ENTITY"))
        ReadEntity(Start);
      else if (At(u"<!NOTATION"))
        ReadNotation(Start);
      else if (At(u"<!--"))
        ReadCommentOrPI(Start, true);
      else if (At(u"<?"))
        ReadCommentOrPI(Start, false);
      else if (At(u"<!["))
        ReadConditional(Start);
      else {
        // Unreadable text: skipped up to the next declaration (or the end of the subset).
        const char16_t* Final = Start;
        Advance();
        for (;;) {
          const char16_t D = Peek();
          if (D == 0 || D == u'<' || AtBottomEnd())
            break;
          Final = Here();
          Advance();
        }
        ReportError(Start, Final);
      }
    }
  }
};
