/*
 * Gives the stage enums their stored identifier tables, frees a stage's running objects in a set
 * order, and registers a stage's persisted fields with the property list that the settings text
 * reads and writes. Each EnumType builds its table once, as a function-local static, on its first
 * call. SetItems copies a stage onto the collection's own stage through AssignTo.
 */
#include "settings/dsp_items.h"

const TEnumType& EnumType(TDSPType)
{
  // The position of each identifier is the enum value it stands for, so this list must keep the
  // enum's order: for example, dspIntegrated is 1 and is stored as the second entry.
  static const TEnumType Type{QStringLiteral("TDSPType"),
                              {QStringLiteral("dspPlugin"), QStringLiteral("dspIntegrated")}};
  return Type;
}

const TEnumType& EnumType(TIntDSPKind)
{
  static const TEnumType Type{
      QStringLiteral("TIntDSPKind"),
      {QStringLiteral("dspEqualizer"), QStringLiteral("dspCompressor"), QStringLiteral("dspGain")}};
  return Type;
}

const TEnumType& EnumType(TPluginType)
{
  static const TEnumType Type{QStringLiteral("TPluginType"),
                              {QStringLiteral("ptDSP"), QStringLiteral("ptGEN"),
                               QStringLiteral("ptVST"), QStringLiteral("ptLV2")}};
  return Type;
}

const TEnumType& EnumType(TPluginState)
{
  static const TEnumType Type{QStringLiteral("TPluginState"),
                              {QStringLiteral("psOff"), QStringLiteral("psActive")}};
  return Type;
}

TDSPItemC::TDSPItemC() = default;
TDSPItemC::~TDSPItemC()
{
  // The window may refer to the effect object; it goes first.
  Frm.reset();
  IntDsp.reset();
}

void TDSPItemC::AssignTo(TDSPItemC* ADest) const
{
  // A null destination does nothing, and so does copying onto itself, which would only reassign
  // each field to itself.
  if (!ADest || ADest == this)
    return;
  ADest->FT = FT;
  ADest->FDispName = FDispName;
  ADest->FPluginPath = FPluginPath;
  ADest->FPluginType = FPluginType;
  ADest->FIntDSPKind = FIntDSPKind;
  // H is copied although it is never persisted, so the destination takes over the source's plug-in
  // handle value.
  ADest->H = H;
}

void TDSPItemC::DefineProperties(TPropertyList& AList)
{
  TCollectionItem::DefineProperties(AList);
  // Only these registered fields reach the file; H, IntDsp and Frm are left out and start empty
  // after a load.
  AList.Enumeration("T", &FT);
  AList.StringList("Params", &FParams);
  AList.String(
      "DispName", [this] { return DispName(); },
      [this](const QString& AValue) { FDispName = AValue; });
  AList.String("PluginPath", &FPluginPath);
  AList.Enumeration("PluginType", &FPluginType);
  AList.Enumeration("State", &FState);
  AList.Enumeration("IntDSPKind", &FIntDSPKind);
  AList.String("PresetName", &FPresetName);
}

void TDSPItemsC::SetItems(int AIndex, const TDSPItemC* AValue)
{
  // A null Item, which is what an out-of-range index gives here, or a null AValue skips the copy.
  if (TDSPItemC* Item = Items(AIndex); Item && AValue)
    AValue->AssignTo(Item);
}
