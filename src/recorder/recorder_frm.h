// quillon's window: the microphone and its chain, live meters, the record
// button, the take's waveform with trim handles, playback, trim silence,
// normalise, redo and "Use take".
//
// The window only wires things together: the take session (take_session.h) says
// what may happen, the capture engine records, the waveform view draws, the
// take edit functions compute.
#pragma once

#include "api/take_slot.h"
#include "base/localisation.h"
#include "recorder/alert_tones.h"
#include "recorder/capture_engine.h"
#include "recorder/chain_reload.h"
#include "recorder/microphone_reload.h"
#include "recorder/take_edit.h"
#include "recorder/take_handover_client.h"
#include "recorder/take_player.h"
#include "recorder/take_scan.h"
#include "recorder/take_session.h"
#include "recorder/wave_overview.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QRect>
#include <functional>
#include <memory>

class QLockFile;

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TWindowPlacement;
class TLevelMeterWidget;
class TMicDSPFrm;
class TWaveformView;

class TRecorderFrm : public QMainWindow
{
  Q_OBJECT

public:
  // How the window reaches Vexmo (started as "quillon -vexmo"): sends one request and calls its
  // second argument once with the answer. The window then shows the slot the take is for, keeps
  // it fresh, moves it from gap to gap and hands used takes over with their slot.
  using TAskVexmo = std::function<void(const TTakeHandoverRequest&, TVexmoReplyFn)>;
  explicit TRecorderFrm(TAskVexmo AAsk = {}, QWidget* AParent = nullptr);
  // A hand-over of the file alone, without slots (older callers): "Use take" passes the written
  // file and shows the outcome.
  using THandOver =
      std::function<void(const QString& AFile, std::function<void(bool, const QString&)> ADone)>;
  explicit TRecorderFrm(THandOver AHandOver, QWidget* AParent = nullptr);
  ~TRecorderFrm() override;

  // Opens the microphone and offers back a take left from an earlier run.
  // Called once shown.
  void Start();

  TTakeState State() const { return FSession.State(); }
  const TTakeEdit& Edit() const { return FEdit; }
  const TTakeAudio& Take() const { return FTake; }
  const TWaveOverview& Overview() const { return FOverview; }
  QString TakeFile() const { return FTakePath; }
  // The last FLAC written by "Use take".
  QString UsedFile() const { return FUsedFile; }
  TCaptureEngine& Engine() { return FEngine; }

  // The slot takes are recorded for (invalid: none yet), and the one queued for after the take
  // in hand.
  const TTakeSlot& Slot() const { return FSlot; }
  const TTakeSlot& NextSlot() const { return FNextSlot; }
  // Before Start: the slot from the command line.
  void SetSlot(const TTakeSlot& ASlot);
  // Before showing: Vexmo's window frame; quillon's window moves out of it.
  void SetBeside(const QRect& AVexmoFrame) { FBeside = AVexmoFrame; }
  // Another start asked to show this window, with a slot (text form) or none.
  TTakeHandoverAnswer ShowAsked(const QString& ASlot);
  // Asks Vexmo for the slot's current texts (every few seconds on its own).
  void RefreshSlot();
  // Page Down / Page Up: the next or previous gap.
  void MoveToGap(TSlotQuery AQuery);

  // The commands, as the buttons and keys run them.
  void RecordOrStop();
  void PlayOrStop();
  void TrimSilenceClick();
  void NormaliseClick();
  void RedoClick();
  void UseTakeClick();
  void DSPClick();

  QLabel* lbMicrophone;
  QLabel* lbSlot;
  QLabel* lbChain;
  QLabel* lbStatus;
  QLabel* lbTake;
  QLabel* lbMeter; // the meter in words
  // The microphone's state while it is in trouble (no server, gone, too slow); hidden otherwise.
  QLabel* lbMicState;
  TLevelMeterWidget* Meter;
  QPushButton* btRecord;
  QCheckBox* chListen;
  QPushButton* btDSP;
  TWaveformView* Wave;
  QPushButton* btPlay;
  QPushButton* btTrim;
  QPushButton* btNormalise;
  QPushButton* btRedo;
  QPushButton* btUse;

protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

private:
  void OpenMicrophone();
  void OfferUnfinishedTake();
  void StopRecording(const QString& AWhy = {});
  bool LoadTake(const QString& APath);
  void DiscardTake();
  void StopPlayback();
  void UpdateControls();
  void UpdateTakeInfo();
  void UpdateChainLabel();
  void Tick();
  void UpdateMeterLine();
  // The microphone's state line and the meter, from the engine's state; opens the microphone
  // again every few seconds while it cannot be opened (a sound server that starts later).
  void UpdateMicState();
  // "quillon", "quillon - recording 0:12", "quillon - take 0:08".
  void UpdateTitle();
  void ChainReloaded();
  // The microphone chosen in system.ini changed: opened now, or after the take being recorded.
  void FollowMicrophone();
  // Shows AText and says it through the screen reader; with AOnlyIfNew, only when it is not
  // the text shown already (for what is set again on every tick).
  void SetStatus(const QString& AText, bool AOnlyIfNew = false);
  // "Take 0:08, peak -1.9 dBFS, -16.9 LUFS".
  QString TakeSummary() const;
  void UpdateSlotLine();
  // Takes ASlot as the current slot (a fresh one: not gone); stale answers about the old one are
  // ignored from now on.
  void TakeSlot(const TTakeSlot& ASlot);
  // After a take was handed over: the queued slot, else the next gap.
  void MoveOnAfterUse(const TTakeSlot& AUsed);
  // Asks Vexmo for the gap AQuery names (from AFrom) and takes it; AAfterUse: the status line
  // keeps the hand-over's words and adds to them.
  void AskGap(TSlotQuery AQuery, const TTakeSlot& AFrom, bool AAfterUse);
  void VexmoAway(bool AAway);
  void HandOverUsed(const QString& ATarget, const QString& AName, const TTakeSlot& ASlot);
  // Holds (or gives up) the lock of the take file in hand.
  bool LockTake(const QString& APath);
  void UnlockTake();
  // A caption that changes while the window is open, in the chosen language.
  QString Tr(const QString& AText) const;

  TAskVexmo FAsk;
  THandOver FHandOver;
  TTakeSlot FSlot;
  TTakeSlot FNextSlot;
  bool FSlotGone = false;
  bool FVexmoAway = false;
  QString FSlotNote;   // why there is no slot
  QString FSpokenSlot; // the slot last said, by its entries (not its air time)
  int FSlotGeneration = 0;
  int FMeterTicks = 0;
  QTimer* FSlotTimer = nullptr;
  QRect FBeside;
  std::unique_ptr<QLockFile> FTakeLock;
  TTakeSession FSession;
  TCaptureEngine FEngine;
  TMicrophone FMic;
  TMicDSPFrm* FMicDSPFrm = nullptr;
  TWindowPlacement* FPosSave = nullptr;
  QTimer* FTimer = nullptr;
  std::unique_ptr<TChainReload> FChainReload;
  std::unique_ptr<TMicrophoneReload> FMicReload;
  bool FMicChangeWaiting = false;
  bool FStarted = false;
  TFormTranslation FTranslation;

  QString FTakePath;
  TTakeAudio FTake;
  TWaveOverview FOverview; // of a loaded take (while recording the writer's is shown)
  TTakeScan FScan;         // fills FOverview and measures a loaded take
  bool FScanShown = true;  // the scan's end was shown (a long take's scan runs on)
  TTakeEdit FEdit;
  TTakeLevels FLevels;
  QString FNormaliseNote;
  QString FMicTrouble; // what the microphone's trouble was at the last tick
  QString FOpenError;  // why the microphone could not be opened (tried again every few seconds)
  int FOpenTicks = 0;
  int FMicKind = -1; // the kind of state last said (an announcement per change, not per tick)
  QElapsedTimer FTakeClock; // since the key press that started the take
  QString FUsedFile;
  TTakePlayer FPlayer;
  TAlertWatch FAlertWatch;
  TAlertTonePlayer FAlertPlayer;
  QElapsedTimer FAlertClock;
};
