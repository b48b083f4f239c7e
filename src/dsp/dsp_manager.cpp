/*
 * Keeps a process-wide list of managers and drives one chain of stages through each stage's host,
 * which StageHostOf picks: the host starts, stops, stores parameters and passes on the song title.
 * Every start or stop of a single stage ends in Changed, which calls OnChange. StartAllDSPs lets
 * every kind prepare, stops all stages, then starts those marked psActive, in list order.
 */
#include "dsp/dsp_manager.h"

namespace {

QList<TDSPManager*>& Registry()
{
  // A function-local static, built on first use, so the list exists before any manager registers,
  // whatever the order of static construction.
  static QList<TDSPManager*> Managers;
  return Managers;
}

} // namespace

TDSPManager::TDSPManager(const QString& AName) : FName(AName)
{
  Registry().append(this);
}

TDSPManager::~TDSPManager()
{
  Registry().removeAll(this);
}

TDSPItemC* TDSPManager::Item(int AIndex) const
{
  return FDSPList ? FDSPList->Items(AIndex) : nullptr;
}

void TDSPManager::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

void TDSPManager::StartDSP(int AIndex)
{
  TDSPItemC* D = Item(AIndex);
  if (!D)
    return;
  // A stage of a switched-off kind stays as the user left it; it runs once its kind is switched
  // on and the chain restarts.
  const TStageHost& Host = StageHostOf(*D);
  if (Host.SwitchedOn())
    Host.Start(*D, FWorkChannel);
  Changed();
}

void TDSPManager::StopDSP(int AIndex)
{
  TDSPItemC* D = Item(AIndex);
  if (!D)
    return;
  StageHostOf(*D).Stop(*D, FWorkChannel);
  Changed();
}

void TDSPManager::StartAllDSPs()
{
  if (!FDSPList)
    return;
  for (int Kind = 0; Kind < StageKindCount; ++Kind)
    StageHost(static_cast<TStageKind>(Kind)).PrepareChainRestart(*FDSPList);
  for (int i = 0; i < FDSPList->Count(); ++i)
    StopDSP(i);
  for (int i = 0; i < FDSPList->Count(); ++i)
    if (FDSPList->Items(i)->State() == psActive)
      StartDSP(i);
}

void TDSPManager::StopStages(TStageKind AKind)
{
  if (!FDSPList)
    return;
  for (int i = 0; i < FDSPList->Count(); ++i)
    if (StageKind(*FDSPList->Items(i)) == AKind)
      StopDSP(i);
}

void TDSPManager::SaveAllVSTParams()
{
  if (!FDSPList)
    return;
  for (int i = 0; i < FDSPList->Count(); ++i) {
    TDSPItemC* D = FDSPList->Items(i);
    StageHostOf(*D).StoreParams(*D);
  }
}

void TDSPManager::SetSongTitle(const QString& AValue)
{
  // Stored before the list check, so the title is kept even when no chain is set.
  FSongTitle = AValue;
  if (!FDSPList)
    return;
  for (int i = 0; i < FDSPList->Count(); ++i) {
    TDSPItemC* D = FDSPList->Items(i);
    StageHostOf(*D).SetSongTitle(*D, AValue);
  }
}

const QList<TDSPManager*>& DSPManagers()
{
  return Registry();
}
