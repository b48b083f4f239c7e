/*
 * Main window of the voice-track recorder: it builds the controls, opens the configured microphone
 * through FEngine, and moves a take through FSession's states (NoMicrophone, Idle, Recording,
 * Review, Playing, Using). A take is written to a locked file and then loaded for review, with a
 * background scan that supplies the waveform and the levels. Trimming and normalising change only
 * the edit record FEdit, and using the take renders it to FLAC and hands it over through FHandOver
 * or, in slot mode, through the FAsk callback. A 33 ms timer drives the meter line, the title,
 * microphone recovery and the recording checks, while a slower timer refreshes the slot's texts.
 * Start runs once, queued from the first show.
 */
#include "recorder/recorder_frm.h"
#include "recorder/readable_line.h"

#include "recorder/beside_placement.h"

#include "base/data_folders.h"
#include "base/localisation.h"
#include "base/message_box.h"
#include "dsp/dsp_manager.h"
#include "dsp_ui/dsp_manager_fr.h"
#include "dsp_ui/mic_dsp_frm.h"
#include "program/program_startup.h"
#include "recorder/channel_remix.h"
#include "recorder/flac_output.h"
#include "recorder/leftover_takes_dlg.h"
#include "recorder/recorder_settings.h"
#include "recorder/recorder_startup.h"
#include "recorder/waveform_view.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"
#include "ui_common/announcer.h"
#include "ui_common/level_meter_widget.h"
#include "ui_common/translate_form.h"
#include "ui_common/window_placement.h"

#include "audio/level_meter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLockFile>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Used both as the message-box caption and as the fixed start of the window title.
const QString CCaption = QStringLiteral("quillon");
// How often the slot's texts are asked for again: start times move while the log rolls.
constexpr int CSlotRefreshMs = 5000;

// OfferUnfinishedTake depends on this exact form when it chops the five characters of ".lock" back
// off.
QString LockPath(const QString& ATake)
{
  return ATake + QStringLiteral(".lock");
}

// Truncated tenths of a second give minutes, two-digit seconds and one tenth digit: 100000 frames
// at 48000 Hz are 20 tenths, shown as "0:02.0" with the locale's decimal separator. Minutes have
// no upper limit, and a rate of zero or less gives "0:00.0" instead of dividing.
QString Duration(int64_t AFrames, int ARate)
{
  if (ARate <= 0)
    return QStringLiteral("0:00.0");
  const int64_t Tenths = AFrames * 10 / ARate;
  return QStringLiteral("%1:%2%3%4")
      .arg(Tenths / 600)
      .arg(Tenths / 10 % 60, 2, 10, QLatin1Char('0'))
      .arg(DecimalSeparator())
      .arg(Tenths % 10);
}

// A non-finite level, such as minus infinity, is shown as "-inf" followed by the unit instead of
// being formatted as a number.
QString Db(double AValue, const char* AUnit)
{
  return std::isfinite(AValue)
             ? QStringLiteral("%1 %2").arg(FormatDecimal(AValue, 1), QLatin1String(AUnit))
             : QStringLiteral("-inf %1").arg(QLatin1String(AUnit));
}

// Whole seconds as the title shows them: "0:08", "12:30".
QString TitleTime(int64_t AFrames, int ARate)
{
  // Truncates to whole seconds: 90000 frames at 48000 Hz are 1 s, shown as "0:01".
  const int64_t Seconds = ARate > 0 ? AFrames / ARate : 0;
  return QStringLiteral("%1:%2").arg(Seconds / 60).arg(Seconds % 60, 2, 10, QLatin1Char('0'));
}

// An empty key sequence makes no shortcut and no tool tip; otherwise the tool tip is the
// translated accessible name with the key in the platform's notation.
QPushButton* MakeButton(QWidget* AParent, const char* AName, const QString& AText,
                        const QString& AAccessible, const QKeySequence& AKey)
{
  auto* B = new QPushButton(AText, AParent);
  B->setObjectName(QLatin1String(AName));
  B->setAccessibleName(AAccessible);
  if (!AKey.isEmpty()) {
    // A shortcut of its own: the button's text keeps its Alt mnemonic, and translating the text
    // (which resets a button's shortcut to the mnemonic) cannot take the key away.
    auto* Key = new QShortcut(AKey, AParent->window());
    // The shortcut belongs to the whole window, so it works wherever the focus is. It clicks the
    // button, and a click does nothing while the button is disabled, so the button's enabled state
    // also governs the key.
    QObject::connect(Key, &QShortcut::activated, B, &QPushButton::click);
    B->setToolTip(QStringLiteral("%1 (%2)").arg(TranslateText(AAccessible),
                                                AKey.toString(QKeySequence::NativeText)));
  }
  return B;
}

} // namespace

// With an empty ask callback every slot feature stays off: the slot line is hidden, the Page keys
// do nothing and the slot timer never starts. A used take goes to AHandOver instead.
TRecorderFrm::TRecorderFrm(THandOver AHandOver, QWidget* AParent)
    : TRecorderFrm(TAskVexmo{}, AParent)
{
  FHandOver = std::move(AHandOver);
}

// The controls are laid out top to bottom. Texts that depend on the state are set later by
// UpdateControls and the Update functions, not here.
TRecorderFrm::TRecorderFrm(TAskVexmo AAsk, QWidget* AParent)
    : QMainWindow(AParent), FAsk(std::move(AAsk))
{
  setObjectName(QStringLiteral("RecorderFrm"));
  setWindowTitle(QStringLiteral("quillon"));
  auto* Central = new QWidget(this);
  setCentralWidget(Central);
  auto* Main = new QVBoxLayout(Central);

  lbMicrophone = new QLabel(Central);
  lbMicrophone->setObjectName(QStringLiteral("lbMicrophone"));
  lbChain = new QLabel(Central);
  lbChain->setObjectName(QStringLiteral("lbChain"));
  MakeReadableLine(lbMicrophone, QStringLiteral("Microphone"));
  MakeReadableLine(lbChain, QStringLiteral("Chain"));
  auto* Top = new QHBoxLayout;
  Top->addWidget(lbMicrophone, 1);
  Top->addWidget(lbChain);
  btDSP = MakeButton(Central, "btDSP", QStringLiteral("&DSP"),
                     QStringLiteral("Microphone DSP chain"), QKeySequence(Qt::CTRL | Qt::Key_D));
  Top->addWidget(btDSP);
  Main->addLayout(Top);
  lbSlot = new QLabel(Central);
  lbSlot->setObjectName(QStringLiteral("lbSlot"));
  MakeReadableLine(lbSlot, QStringLiteral("Slot"));
  lbSlot->setWordWrap(true);
  Main->addWidget(lbSlot);

  auto* MeterRow = new QHBoxLayout;
  Meter = new TLevelMeterWidget(Central);
  Meter->setObjectName(QStringLiteral("Meter"));
  Meter->setAccessibleName(QStringLiteral("Input level"));
  MeterRow->addWidget(Meter, 1);
  chListen = new QCheckBox(QStringLiteral("&Listen"), Central);
  chListen->setObjectName(QStringLiteral("chListen"));
  chListen->setAccessibleName(QStringLiteral("Listen to the microphone in the headphones"));
  MeterRow->addWidget(chListen);
  Main->addLayout(MeterRow);
  // The meter in words, refreshed once a second: bars cannot be read out.
  lbMeter = new QLabel(Central);
  lbMeter->setObjectName(QStringLiteral("lbMeter"));
  MakeReadableLine(lbMeter, QStringLiteral("Level"));
  Main->addWidget(lbMeter);
  // The microphone's trouble has a line of its own, so that it never hides the status line's
  // message (the outcome of the last thing done).
  lbMicState = new QLabel(Central);
  lbMicState->setObjectName(QStringLiteral("lbMicState"));
  lbMicState->setWordWrap(true);
  MakeReadableLine(lbMicState, QStringLiteral("Microphone state"));
  // Stays hidden until UpdateMicState has trouble text to show.
  lbMicState->setVisible(false);
  Main->addWidget(lbMicState);

  btRecord = MakeButton(Central, "btRecord", QStringLiteral("Record"), QStringLiteral("Record"),
                        QKeySequence());
  // Record is the largest control, at least 56 pixels high, with a bold font 1.6 times the normal
  // size.
  btRecord->setMinimumHeight(56);
  QFont Big = btRecord->font();
  Big.setPointSizeF(Big.pointSizeF() * 1.6);
  Big.setBold(true);
  btRecord->setFont(Big);
  Main->addWidget(btRecord);

  Wave = new TWaveformView(Central);
  Wave->setObjectName(QStringLiteral("Wave"));
  Main->addWidget(Wave, 1);
  lbTake = new QLabel(Central);
  lbTake->setObjectName(QStringLiteral("lbTake"));
  MakeReadableLine(lbTake, QStringLiteral("Take"));
  Main->addWidget(lbTake);

  auto* Buttons = new QHBoxLayout;
  btPlay = MakeButton(Central, "btPlay", QStringLiteral("&Play"), QStringLiteral("Play the take"),
                      QKeySequence(Qt::CTRL | Qt::Key_P));
  btTrim = MakeButton(Central, "btTrim", QStringLiteral("&Trim silence"),
                      QStringLiteral("Trim silence"), QKeySequence(Qt::CTRL | Qt::Key_T));
  btNormalise =
      MakeButton(Central, "btNormalise", QStringLiteral("&Normalise"),
                 QStringLiteral("Normalise loudness"), QKeySequence(Qt::CTRL | Qt::Key_N));
  btRedo = MakeButton(Central, "btRedo", QStringLiteral("&Redo"), QStringLiteral("Redo the take"),
                      QKeySequence(Qt::CTRL | Qt::Key_Backspace));
  btUse = MakeButton(Central, "btUse", QStringLiteral("&Use take"), QStringLiteral("Use take"),
                     QKeySequence(Qt::CTRL | Qt::Key_Return));
  for (QPushButton* B : {btPlay, btTrim, btNormalise, btRedo, btUse})
    Buttons->addWidget(B);
  Main->addLayout(Buttons);
  lbStatus = new QLabel(Central);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  lbStatus->setWordWrap(true);
  MakeReadableLine(lbStatus, QStringLiteral("Status"));
  Main->addWidget(lbStatus);

  connect(btRecord, &QPushButton::clicked, this, &TRecorderFrm::RecordOrStop);
  connect(btPlay, &QPushButton::clicked, this, &TRecorderFrm::PlayOrStop);
  connect(btTrim, &QPushButton::clicked, this, &TRecorderFrm::TrimSilenceClick);
  connect(btNormalise, &QPushButton::clicked, this, &TRecorderFrm::NormaliseClick);
  connect(btRedo, &QPushButton::clicked, this, &TRecorderFrm::RedoClick);
  connect(btUse, &QPushButton::clicked, this, &TRecorderFrm::UseTakeClick);
  connect(btDSP, &QPushButton::clicked, this, &TRecorderFrm::DSPClick);
  // Only a failed attempt to switch listening on is undone. The signal blocker keeps the
  // unchecking from running this slot again and calling SetListen(false). The saved setting
  // follows whatever state the box ends in.
  connect(chListen, &QCheckBox::toggled, this, [this](bool AOn) {
    QString Error;
    if (!FEngine.SetListen(AOn, &Error) && AOn) {
      SetStatus(Error);
      const QSignalBlocker Block(chListen);
      chListen->setChecked(false);
    }
    RecorderSettings().Listen = chListen->isChecked();
  });
  connect(Wave, &TWaveformView::TrimChanged, this, [this](qint64 AStart, qint64 AEnd) {
    // Handle moves are ignored whenever the session does not allow editing.
    if (!FSession.CanEdit())
      return;
    FEdit.Start = AStart;
    FEdit.End = AEnd;
    // A gain chosen for the old range no longer fits the new one.
    FEdit.GainDb = 0;
    FNormaliseNote.clear();
    UpdateTakeInfo();
  });

  // Space starts and stops recording wherever the focus is in the window.
  auto* Space = new QShortcut(QKeySequence(Qt::Key_Space), this);
  connect(Space, &QShortcut::activated, this, &TRecorderFrm::RecordOrStop);
  auto* Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape only stops playback; in every other state it does nothing.
  connect(Escape, &QShortcut::activated, this, [this] {
    if (FSession.State() == TTakeState::Playing)
      StopPlayback();
  });

  // Answers on demand for the screen reader: the slot line again, and the level.
  auto* SlotKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(SlotKey, &QShortcut::activated, this, [this] {
    // The label is hidden when there is no ask callback, so the key then says there is no slot.
    Announce(this, lbSlot->isVisible() ? lbSlot->text() : QStringLiteral("No slot."));
  });
  auto* LevelKey = new QShortcut(QKeySequence(Qt::Key_F4), this);
  connect(LevelKey, &QShortcut::activated, this, [this] { Announce(this, Meter->LevelText()); });

  auto* PageDown = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
  // Page Down and Page Up ask for the next or previous gap; MoveToGap returns at once when there
  // is no ask callback.
  connect(PageDown, &QShortcut::activated, this, [this] { MoveToGap(sqNext); });
  auto* PageUp = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
  connect(PageUp, &QShortcut::activated, this, [this] { MoveToGap(sqPrev); });

  // The plug-in layer gets its settings, this window and the translation of its dialogs.
  RunPluginSetupHook(this);

  // Only the key is set here; the ini file is named and the position restored in showEvent.
  FPosSave = new TWindowPlacement(this);
  FPosSave->SetKey(QStringLiteral("Recorder"));
  FTimer = new QTimer(this);
  // About 30 ticks a second; Tick counts 30 of them for the meter line and 60 for a microphone
  // retry.
  FTimer->setInterval(33);
  connect(FTimer, &QTimer::timeout, this, &TRecorderFrm::Tick);
  FSlotTimer = new QTimer(this);
  FSlotTimer->setInterval(CSlotRefreshMs);
  connect(FSlotTimer, &QTimer::timeout, this, &TRecorderFrm::RefreshSlot);

  resize(720, 420);
  // Run before any microphone is opened, so the buttons show the session's starting state and the
  // slot line is hidden or shown according to FAsk.
  UpdateControls();
  UpdateSlotLine();
}

TRecorderFrm::~TRecorderFrm()
{
  // The meter widget lets go of the engine's meter before the engine is closed.
  Meter->SetMeter(nullptr);
  StopPlayback();
  FEngine.Close();
}

void TRecorderFrm::showEvent(QShowEvent* AEvent)
{
  QMainWindow::showEvent(AEvent);
  // The setup below repeats on each show until Start has set FStarted.
  if (FStarted)
    return;
  FPosSave->SetIniFileName(DataFolder() + QStringLiteral("windowpos.ini"));
  FPosSave->RestorePos();
  if (!FBeside.isEmpty()) {
    // Moves the window beside the FBeside rectangle within the screen's available area. An empty
    // rectangle is passed when there is no screen, and the window moves only when the result
    // differs.
    const auto Place = [this] {
      const QScreen* Screen = screen();
      const QRect Frame = frameGeometry();
      const QRect Moved =
          PlaceBeside(Frame, FBeside, Screen ? Screen->availableGeometry() : QRect());
      if (Moved != Frame)
        move(Moved.topLeft());
    };
    Place();
    // Once the window manager has framed the window its frame is known (at first showing it is
    // not, and a title bar put on afterwards would reach over Vexmo again).
    QTimer::singleShot(300, this, Place);
  }
  TranslateForm(this, QStringLiteral("Recorder.Captions"));
  FTranslation = TFormTranslation::Read(QStringLiteral("Recorder.Captions"));
  // Run again after the form's captions were translated, so the texts that depend on the state are
  // set last.
  UpdateControls();
  // Queued, so Start runs from the event loop after this show has finished.
  QTimer::singleShot(0, this, &TRecorderFrm::Start);
}

// The order matters: the DSP window is made first because OpenMicrophone passes its DSP manager to
// the engine. The microphone reload starts with the FMic that OpenMicrophone set. Partial FLAC
// files are removed before any leftover take is offered.
void TRecorderFrm::Start()
{
  if (FStarted)
    return;
  FStarted = true;
  FMicDSPFrm = new TMicDSPFrm(this);
  FMicDSPFrm->DSPManagerFr()->UpdateDSPListView();
  FMicDSPFrm->DSPManager()->SetOnChange([this](TDSPManager*) { UpdateChainLabel(); });
  FChainReload = std::make_unique<TChainReload>(PlayerIni, FMicDSPFrm->DSPManager());
  // While the chain window is open, its own edits rule; it saves on closing.
  FChainReload->SetHeld([this] { return FMicDSPFrm->isVisible(); });
  FChainReload->SetOnReloaded([this] { ChainReloaded(); });
  connect(FMicDSPFrm, &QDialog::finished, this, [this] {
    // The window saved player.ini: that change is ours.
    FChainReload->NoteOwnSave();
    UpdateChainLabel();
  });
  FChainReload->Start();

  OpenMicrophone();
  // Listening is restored now only if the microphone opened; otherwise UpdateMicState switches it
  // on once a retry succeeds.
  if (RecorderSettings().Listen && FEngine.IsOpen())
    chListen->setChecked(true);
  // A microphone chosen in Vexmo's settings is followed as its chain is.
  FMicReload = std::make_unique<TMicrophoneReload>(SystemIni);
  // A change is only flagged and then tried at once. FollowMicrophone puts it off while a take is
  // recording or being used, and Tick tries it again on every tick.
  FMicReload->SetOnChanged([this](const TMicrophone&) {
    FMicChangeWaiting = true;
    FollowMicrophone();
  });
  FMicReload->Start(FMic);
  FTimer->start();
  // A FLAC write that a killed quillon left half done is of no use to anyone.
  RemoveLeftPartFiles(VoiceTrackFolder());
  OfferUnfinishedTake();
  // A damaged recorder.ini is said once, after whatever the start had to say.
  const QString SettingsProblem = RecorderSettings().ReadProblem();
  if (!SettingsProblem.isEmpty())
    SetStatus(lbStatus->text().isEmpty() ? SettingsProblem
                                         : lbStatus->text() + QLatin1Char(' ') + SettingsProblem);
  UpdateControls();
  // In slot mode, a slot given before Start (through SetSlot) is refreshed; otherwise the entry
  // selected in the other program is asked for.
  if (FAsk) {
    if (FSlot.IsValid())
      RefreshSlot();
    else
      AskGap(sqSelected, FSlot, false);
    FSlotTimer->start();
  }
}

void TRecorderFrm::OpenMicrophone()
{
  // The setting is read again on each call, so a retry also picks up a microphone that was changed
  // meanwhile.
  FMic = ConfiguredMicrophone(SystemIni);
  lbMicrophone->setText(Tr(QStringLiteral("Microphone: %1")).arg(FMic.DisplayName));
  QString Error;
  // Opening makes a new meter; the widget must not read the old one meanwhile.
  Meter->SetMeter(nullptr);
  // The retry count starts again, so the next attempt comes 60 ticks (about 2 s) after this one.
  FOpenTicks = 0;
  // FMicDSPFrm must already exist; Start creates it before the first call. Success moves the
  // session from NoMicrophone to Idle, and failure moves it from Idle to NoMicrophone. Any other
  // state, such as a take in review, is left as it is.
  if (FEngine.Open(FMic, RecorderSettings().SampleRate, FMicDSPFrm->DSPManager(), &Error)) {
    FOpenError.clear();
    if (FSession.State() == TTakeState::NoMicrophone)
      FSession.Move(TTakeState::Idle);
    Meter->SetMeter(&FEngine.Meter());
  } else {
    FOpenError = Error;
    if (FSession.State() == TTakeState::Idle)
      FSession.Move(TTakeState::NoMicrophone);
    Meter->SetIdleText(Error);
  }
  UpdateMicState();
  UpdateChainLabel();
}

void TRecorderFrm::FollowMicrophone()
{
  const TTakeState S = FSession.State();
  // A take being recorded (or handed over) keeps its microphone to the end.
  if (!FMicChangeWaiting || S == TTakeState::Recording || S == TTakeState::Using)
    return;
  FMicChangeWaiting = false;
  // The Listen box is read before reopening and asked for again on the new microphone. If the new
  // microphone does not open, no change note is given and UpdateMicState shows the error.
  const bool Listen = chListen->isChecked();
  OpenMicrophone();
  if (FEngine.IsOpen()) {
    if (Listen)
      FEngine.SetListen(true);
    SetStatus(
        QStringLiteral("The microphone was changed in the settings: %1.").arg(FMic.DisplayName));
  }
  UpdateControls();
}

// Runs only when no take is in hand. It first removes orphan lock files, then locks every
// unfinished take it can. The readable ones are offered newest first, one through a yes/no
// question and several through a dialog, and the chosen one is loaded under its lock. Locks of
// takes that were not chosen are released when Held goes out of scope at the end.
void TRecorderFrm::OfferUnfinishedTake()
{
  if (FSession.HasTake())
    return;
  const QString Folder = VoiceTrackFolder();
  // Lock files of takes that are gone: the ones their dead recorders left are removed (trying
  // the lock clears a stale one, unlocking removes it); live ones are left alone.
  const QStringList Locks = QDir(Folder).entryList(
      {QLatin1Char('*') + TakeFileSuffix() + QStringLiteral(".lock")}, QDir::Files | QDir::Hidden);
  for (const QString& Lock : Locks) {
    // Dropping ".lock" from the lock's name gives the take's path.
    const QString Take = Folder + Lock.chopped(5);
    if (QFileInfo::exists(Take))
      continue;
    QLockFile Stale(Folder + Lock);
    // A stale time of zero means only a lock whose holder process has gone can be taken over,
    // never one that is merely old.
    Stale.setStaleLockTime(0);
    if (Stale.tryLock(0))
      Stale.unlock();
  }
  // A take whose lock a running recorder holds is that recorder's (being recorded or reviewed):
  // never offered, never deleted. Every other one is looked at; the ones that cannot be loaded
  // stay where they are and are named with the reason.
  std::map<QString, std::unique_ptr<QLockFile>> Held;
  QList<TLeftoverTake> Takes;
  QStringList Unreadable;
  for (const QString& Path : FindUnfinishedTakes(Folder)) {
    auto Lock = std::make_unique<QLockFile>(LockPath(Path));
    Lock->setStaleLockTime(0);
    if (!Lock->tryLock(0))
      continue;
    // A take that fails to load lets go of its lock when Lock goes out of scope at the continue,
    // and its file stays.
    const TLeftoverTake Take = InspectTakeFile(Path);
    if (!Take.Unreadable.isEmpty()) {
      Unreadable << QStringLiteral("%1 (%2)").arg(QFileInfo(Path).fileName(), Take.Unreadable);
      continue;
    }
    Takes << Take;
    // Readable takes stay locked in Held while the user decides.
    Held[Path] = std::move(Lock);
  }
  // stable_sort puts the newest recording first; takes with equal times keep the order
  // FindUnfinishedTakes gave them.
  std::stable_sort(Takes.begin(), Takes.end(), [](const TLeftoverTake& A, const TLeftoverTake& B) {
    return A.Recorded > B.Recorded;
  });
  // Always asks first. On a yes the file is removed and its lock released by erasing it from Held.
  // The dialog uses it, and so does a No to the single-take question.
  const auto Deleted = [&](const TLeftoverTake& ATake) {
    if (MyMessageBox(
            QStringLiteral("Delete the take %1 for good?").arg(QFileInfo(ATake.Path).fileName()),
            CCaption, MB_YESNO | MB_ICONWARNING) != IDYES)
      return false;
    QFile::remove(ATake.Path);
    Held.erase(ATake.Path);
    return true;
  };
  QString Chosen;
  // A No to the single take still asks before deleting, so a second No keeps the take for next
  // time.
  if (Takes.size() == 1) {
    const TLeftoverTake& Take = Takes.first();
    const int Answer = MyMessageBox(
        QStringLiteral("A take recorded %1 (%2) was not used yet (%3). Keep it to review and use "
                       "it?")
            .arg(FormatDateTime(Take.Recorded), Duration(Take.Frames, Take.Rate),
                 QFileInfo(Take.Path).fileName()),
        CCaption, MB_YESNO | MB_ICONQUESTION);
    if (Answer == IDYES)
      Chosen = Take.Path;
    else
      Deleted(Take); // otherwise it stays and is offered again next time
  } else if (!Takes.isEmpty()) {
    TLeftoverTakesDlg Dialog(Takes, Deleted, this);
    if (Dialog.exec() == QDialog::Accepted)
      Chosen = Dialog.Chosen();
    // The keys (Space to record) work in the window again at once.
    activateWindow();
  }
  // Only a take still held, and so not deleted meanwhile, is loaded. Its lock moves to FTakeLock
  // so that it lasts beyond this function.
  if (!Chosen.isEmpty() && Held.count(Chosen)) {
    FTakeLock = std::move(Held[Chosen]);
    // The header's sizes as a killed recording left them are set from the data first.
    QString Error;
    // LoadTake reports its own failure, so this message appears only when RepairTakeFile left an
    // error text.
    if (!RepairTakeFile(Chosen, &Error) || !LoadTake(Chosen)) {
      if (!Error.isEmpty())
        SetStatus(QStringLiteral("The take %1 cannot be read: %2")
                      .arg(QFileInfo(Chosen).fileName(), Error));
      // The lock is released and the file stays, so the take is offered again on a later start.
      UnlockTake();
    }
  }
  // Added after any earlier status text so both are read out together.
  if (!Unreadable.isEmpty()) {
    const QString Note = QStringLiteral("Left in the voice-track folder, as they cannot be "
                                        "loaded: %1.")
                             .arg(Unreadable.join(QStringLiteral("; ")));
    SetStatus(lbStatus->text().isEmpty() ? Note : lbStatus->text() + QLatin1Char(' ') + Note);
  }
}

bool TRecorderFrm::LockTake(const QString& APath)
{
  auto Lock = std::make_unique<QLockFile>(LockPath(APath));
  // Only a dead holder makes a lock stale: a take may be recorded or reviewed for hours.
  Lock->setStaleLockTime(0);
  // A zero wait fails at once when another live process holds the lock. On success the new lock
  // replaces FTakeLock, which releases any lock held before.
  if (!Lock->tryLock(0))
    return false;
  FTakeLock = std::move(Lock);
  return true;
}

void TRecorderFrm::UnlockTake()
{
  FTakeLock.reset();
}

void TRecorderFrm::RecordOrStop()
{
  if (FSession.State() == TTakeState::Recording) {
    StopRecording();
    return;
  }
  // In review or playback the engine's loss does not block anything here, since CanRecord is
  // checked first.
  if (FSession.State() == TTakeState::NoMicrophone || (FSession.CanRecord() && FEngine.Lost())) {
    // Said at once rather than losing the time until the take would stop on its own.
    SetStatus(
        QStringLiteral("Not recording: %1").arg(FEngine.IsOpen() ? FEngine.Trouble() : FOpenError));
    return;
  }
  if (!FSession.CanRecord())
    return;
  // Started before any file work, so Tick measures the wait for the first sound from the key press
  // itself.
  FTakeClock.start();
  const QString Path =
      NewVoiceTrackPath(VoiceTrackFolder(), TakeFileSuffix(), QDateTime::currentDateTime());
  QString Error;
  // Locked before writing, so another recorder's OfferUnfinishedTake skips this take instead of
  // offering it.
  if (!LockTake(Path)) {
    SetStatus(QStringLiteral("Cannot record: the take's lock file %1 cannot be made.")
                  .arg(QFileInfo(LockPath(Path)).fileName()));
    return;
  }
  // The data folder is the writer's fallback; StopRecording deals with a take the writer had to
  // save there again.
  FEngine.Writer().SetFallbackFolder(DataFolder());
  if (!FEngine.StartTake(Path, &Error)) {
    UnlockTake();
    SetStatus(QStringLiteral("Cannot record: %1").arg(Error));
    return;
  }
  FTakePath = Path;
  FTake = TTakeAudio{};
  FSession.Move(TTakeState::Recording);
  FAlertWatch.Reset();
  FAlertClock.start();
  Wave->SetHandlesShown(false);
  // While recording, the waveform draws from the writer's overview with no sample data; Tick keeps
  // its frame count current.
  Wave->SetTake(&FEngine.Writer().Overview(), nullptr, FEngine.Chans(), 0);
  SetStatus(QStringLiteral("Recording."));
  UpdateControls();
}

void TRecorderFrm::StopRecording(const QString& AWhy)
{
  // The writer's error, or failing that a count of dropped frames, replaces AWhy as the note. For
  // example, 24000 dropped frames at 48000 Hz are reported as "0:00.5".
  const bool Ok = FEngine.StopTake();
  QString Note = AWhy;
  if (!Ok)
    Note = QStringLiteral("Recording stopped: %1 What was recorded is kept.")
               .arg(FEngine.Writer().Error());
  else if (FEngine.Writer().DroppedFrames() > 0)
    Note = QStringLiteral("The computer could not keep up: %1 of sound are "
                          "missing from the take.")
               .arg(Duration(int64_t(FEngine.Writer().DroppedFrames()), FEngine.Rate()));
  if (FEngine.Writer().SavedAgain()) {
    // The folder was removed while recording: the take lives on where it was saved again. The
    // old lock went with the folder; a stand-in lets it be released without a complaint.
    if (!QFileInfo::exists(LockPath(FTakePath)) && QFileInfo::exists(QFileInfo(FTakePath).path()))
      QFile(LockPath(FTakePath)).open(QIODevice::WriteOnly);
    UnlockTake();
    // From here on, the take's path and its lock are the ones where the writer saved it again.
    FTakePath = FEngine.Writer().Path();
    LockTake(FTakePath);
    Note = QStringLiteral("%1The voice-track folder was removed while recording; the take was "
                          "saved again as %2.")
               .arg(Note.isEmpty() ? QString() : Note + QLatin1Char(' '),
                    QDir::toNativeSeparators(FTakePath));
  }
  // An empty take is deleted and the session goes back to Idle. Otherwise the take enters Review
  // and is loaded. The summary is spoken here only if LoadTake finished the scan, which it does
  // for a short take; for a long take Tick speaks it when the scan ends.
  if (FEngine.Writer().FramesWritten() == 0) {
    QFile::remove(FTakePath);
    UnlockTake();
    FTakePath.clear();
    FSession.Move(TTakeState::Idle);
    SetStatus(Note.isEmpty() ? QStringLiteral("Nothing was recorded.") : Note);
  } else {
    FSession.Move(TTakeState::Review);
    if (LoadTake(FTakePath) && FScanShown)
      Announce(this, TakeSummary());
    if (!Note.isEmpty())
      SetStatus(Note);
  }
  UpdateControls();
}

bool TRecorderFrm::LoadTake(const QString& APath)
{
  QString Error;
  TTakeAudio Audio;
  // A file that maps but has no frames counts as unreadable. If the session was in Review, it
  // drops back to Idle.
  if (!MapTakeFile(APath, Audio, &Error) || Audio.Frames() == 0) {
    SetStatus(
        QStringLiteral("The take %1 cannot be read: %2").arg(QFileInfo(APath).fileName(), Error));
    if (FSession.State() == TTakeState::Review)
      FSession.Move(TTakeState::Idle);
    UpdateControls();
    return false;
  }
  FTakePath = APath;
  FTake = std::move(Audio);
  // A newly loaded take starts with the whole range and no gain.
  FEdit = TTakeEdit{0, FTake.Frames(), 0.0};
  FNormaliseNote.clear();
  // The waveform and the levels come from one pass over the file. A short take is waited for,
  // so it shows whole at once; a long one draws as it is read while the window answers.
  FScan.Start(FTake, FOverview);
  constexpr int64_t CWaitSeconds = 20;
  // At 48000 Hz the limit is 960000 frames (20 s): a 30 s take is not waited for, so FScanShown
  // stays false and Tick keeps polling the scan.
  if (FTake.Frames() <= CWaitSeconds * FTake.Rate)
    FScan.Wait();
  FScanShown = FScan.Done();
  FLevels = FScan.Levels();
  // StopRecording has already moved the session to Review; a leftover take arrives here from Idle.
  if (FSession.State() != TTakeState::Review)
    FSession.Move(TTakeState::Review);
  Wave->SetTake(&FOverview, FTake.Data(), FTake.Chans, FTake.Frames());
  Wave->SetTrim(0, FTake.Frames());
  Wave->SetCursor(0);
  Wave->SetHandlesShown(true);
  SetStatus({});
  UpdateTakeInfo();
  UpdateControls();
  return true;
}

// Deletes the take file, releases its lock and stops the scan. FScanShown is set so Tick stops
// polling. The session ends in Idle, or in NoMicrophone when the engine is closed.
void TRecorderFrm::DiscardTake()
{
  StopPlayback();
  if (!FTakePath.isEmpty())
    QFile::remove(FTakePath);
  UnlockTake();
  FTakePath.clear();
  FScan.Stop();
  FScanShown = true;
  FTake = TTakeAudio{};
  FOverview.Clear();
  FEdit = TTakeEdit{};
  Wave->SetHandlesShown(false);
  Wave->SetTake(nullptr, nullptr, 1, 0);
  FSession.Move(TTakeState::Idle);
  if (!FEngine.IsOpen())
    FSession.Move(TTakeState::NoMicrophone);
  UpdateTakeInfo();
  UpdateControls();
}

void TRecorderFrm::TrimSilenceClick()
{
  if (!FSession.CanEdit())
    return;
  const TRecorderSettings& S = RecorderSettings();
  // Only the view's trim handles are set here; FEdit is not written in this function.
  const TTakeEdit Trimmed = TrimSilence(FTake, S.TrimThresholdDb, S.TrimPaddingMs);
  Wave->SetTrim(Trimmed.Start, Trimmed.End);
  // For example, at 48000 Hz, a Start of 24000 and an End 48000 frames before the take's end give
  // "Trimmed 0:00.5 at the start and 0:01.0 at the end."
  SetStatus(Trimmed.Start == 0 && Trimmed.End == FTake.Frames()
                ? QStringLiteral("No silence to trim.")
                : QStringLiteral("Trimmed %1 at the start and %2 at the end.")
                      .arg(Duration(Trimmed.Start, FTake.Rate),
                           Duration(FTake.Frames() - Trimmed.End, FTake.Rate)));
}

void TRecorderFrm::NormaliseClick()
{
  if (!FSession.CanEdit())
    return;
  const TRecorderSettings& S = RecorderSettings();
  // The current gain is not passed to the measurement, and the result replaces FEdit.GainDb
  // instead of adding to it, so pressing again gives the same gain.
  const TTakeLevels Levels = MeasureTake(FTake, FEdit.Start, FEdit.End - FEdit.Start);
  const TNormaliseResult N = NormaliseGain(Levels, S.TargetLufs, S.CeilingDbtp);
  FEdit.GainDb = N.GainDb;
  if (N.Silent)
    FNormaliseNote = QStringLiteral("The take is silent: there is nothing to normalise.");
  else if (N.CeilingLimited)
    FNormaliseNote =
        QStringLiteral("Gain %1: the take reaches only %2 because its peaks would "
                       "pass the ceiling of %3.")
            .arg(Db(N.GainDb, "dB"), Db(N.ResultLufs, "LUFS"), Db(S.CeilingDbtp, "dBTP"));
  else
    FNormaliseNote = QStringLiteral("Gain %1 brings the take to %2.")
                         .arg(Db(N.GainDb, "dB"), Db(N.ResultLufs, "LUFS"));
  SetStatus(FNormaliseNote);
  UpdateTakeInfo();
}

void TRecorderFrm::RedoClick()
{
  if (!FSession.CanEdit())
    return;
  if (MyMessageBox(QStringLiteral("Discard this take and record a new one?"), CCaption,
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Deleting the file and releasing its lock happen inside DiscardTake, after the user has
  // confirmed.
  DiscardTake();
  SetStatus(QStringLiteral("The take was discarded."));
}

void TRecorderFrm::UseTakeClick()
{
  if (!FSession.CanEdit())
    return;
  // The take goes after its own slot; without one it would land nowhere (or somewhere else).
  if (FAsk && !FVexmoAway && (FSlotGone || !FSlot.IsValid())) {
    SetStatus(FSlotGone ? QStringLiteral("'%1' left the log: choose another slot for this take "
                                         "first (Page Down / Page Up, or Record in Vexmo).")
                              .arg(FSlot.After.Title)
                        : QStringLiteral("This take has no slot yet: choose one first (Page Down "
                                         "/ Page Up, or Record in Vexmo)."));
    return;
  }
  StopPlayback();
  // Using keeps FollowMicrophone from reopening the microphone during the write.
  FSession.Move(TTakeState::Using);
  UpdateControls();
  const TRecorderSettings& S = RecorderSettings();
  // A channel setting of 0 keeps the take's own channel count.
  const int Wanted = S.Channels == 0 ? FTake.Chans : S.Channels;
  const TTakeEdit Edit = ClampEdit(FTake, FEdit);
  // Rendered and remixed a block at a time as the encoder asks, straight from the take file.
  std::vector<float> Block;
  // The encoder passes a start frame and a frame count. The returned pointer refers to Block,
  // which the next call resizes or replaces.
  const auto Source = [&](int64_t AFrom, int64_t AFrames) {
    Block.resize(size_t(AFrames * FTake.Chans));
    RenderTakeBlock(FTake, Edit, AFrom, AFrames, Block.data());
    if (Wanted != FTake.Chans)
      Block = RemixChannels(Block, FTake.Chans, Wanted);
    return static_cast<const float*>(Block.data());
  };
  const QString Target =
      NewVoiceTrackPath(VoiceTrackFolder(), QStringLiteral(".flac"), QDateTime::currentDateTime());
  QString Error;
  if (!WriteFlacFile(Target, Source, Edit.End - Edit.Start,
                     {FTake.Rate, Wanted, S.BitsPerSample, 5}, &Error)) {
    // On failure the take goes back to Review and its file stays in place.
    FSession.Move(TTakeState::Review);
    SetStatus(QStringLiteral("The take could not be saved: %1 It is still here.").arg(Error));
    UpdateControls();
    return;
  }
  FUsedFile = Target;
  const QString Name = QFileInfo(Target).fileName();
  // The take file is deleted only once the FLAC file exists. FSlot is still read afterwards, and
  // DiscardTake leaves it untouched.
  DiscardTake();
  if (FAsk) {
    HandOverUsed(Target, Name, FSlot);
    return;
  }
  if (!FHandOver) {
    SetStatus(QStringLiteral("Saved as %1.").arg(Name));
    return;
  }
  SetStatus(QStringLiteral("Saved as %1; Vexmo is inserting it...").arg(Name));
  // Replies can arrive after the window is gone, so the QPointer makes the callback do nothing
  // then.
  const QPointer<TRecorderFrm> Self(this);
  FHandOver(Target, [Self, Name](bool AOk, const QString& AMessage) {
    if (!Self)
      return;
    Self->SetStatus(
        AOk ? QStringLiteral("%1 is in the playlist. %2").arg(Name, AMessage).trimmed()
            : QStringLiteral("Saved as %1, but Vexmo did not insert it: %2").arg(Name, AMessage));
  });
}

void TRecorderFrm::HandOverUsed(const QString& ATarget, const QString& AName,
                                const TTakeSlot& ASlot)
{
  // An invalid slot means nothing is sent, and the file stays where it was saved.
  if (!ASlot.IsValid()) {
    SetStatus(QStringLiteral("Saved as %1. Vexmo is not running: the take was saved, not sent.")
                  .arg(AName));
    return;
  }
  SetStatus(QStringLiteral("Saved as %1; handing it to Vexmo...").arg(AName));
  const QPointer<TRecorderFrm> Self(this);
  FAsk(TakeRequest(TakeSlotToText(ASlot), ATarget),
       [Self, AName, ASlot](const TVexmoReply& AReply) {
         if (!Self)
           return;
         // Every reply updates whether the other program counts as away; only an accepted take
         // moves on to the next slot.
         Self->VexmoAway(!AReply.Reached);
         if (!AReply.Reached) {
           Self->SetStatus(
               QStringLiteral("Saved as %1, not sent: %2").arg(AName, AReply.Answer.Message));
           return;
         }
         if (!AReply.Answer.Ok) {
           Self->SetStatus(QStringLiteral("Saved as %1, but Vexmo did not take it: %2")
                               .arg(AName, AReply.Answer.Message));
           return;
         }
         Self->SetStatus(QStringLiteral("%1: %2").arg(AName, AReply.Answer.Message));
         Self->MoveOnAfterUse(ASlot);
       });
}

void TRecorderFrm::MoveOnAfterUse(const TTakeSlot& AUsed)
{
  // A slot queued by ShowAsked while the take was in hand takes over and is refreshed at once.
  if (FNextSlot.IsValid()) {
    const TTakeSlot Next = FNextSlot;
    FNextSlot = TTakeSlot{};
    TakeSlot(Next);
    RefreshSlot();
    return;
  }
  // A slot chosen while the take was handed over stays.
  if (FSlot == AUsed)
    AskGap(sqNext, AUsed, true);
}

void TRecorderFrm::MoveToGap(TSlotQuery AQuery)
{
  if (!FAsk)
    return;
  const TTakeState S = FSession.State();
  // Gaps can be moved between only while no take is in hand.
  if (S != TTakeState::Idle && S != TTakeState::NoMicrophone) {
    SetStatus(QStringLiteral("Use or redo this take first."));
    return;
  }
  // Without a slot the way in is the entry selected in Vexmo.
  AskGap(FSlot.IsValid() ? AQuery : sqSelected, FSlot, false);
}

void TRecorderFrm::AskGap(TSlotQuery AQuery, const TTakeSlot& AFrom, bool AAfterUse)
{
  // The generation is captured so that a reply arriving after another TakeSlot call is dropped.
  const int Generation = FSlotGeneration;
  const QPointer<TRecorderFrm> Self(this);
  FAsk(SlotRequest(AQuery, AQuery == sqSelected ? QString() : TakeSlotToText(AFrom)),
       [Self, Generation, AQuery, AAfterUse](const TVexmoReply& AReply) {
         if (!Self)
           return;
         Self->VexmoAway(!AReply.Reached);
         // Another slot was taken meanwhile (Vexmo's Record): that one rules.
         if (!AReply.Reached || Generation != Self->FSlotGeneration)
           return;
         // After a use, the gap's outcome is added to the handover message instead of replacing
         // it.
         const QString Before = AAfterUse ? Self->lbStatus->text() + QLatin1Char(' ') : QString();
         TTakeSlot Slot;
         QString Error;
         // A slot answer is either taken or reported as unreadable, and nothing further happens.
         if (AReply.Answer.Kind == akSlot) {
           if (TakeSlotFromText(AReply.Answer.Message, Slot, Error)) {
             Self->TakeSlot(Slot);
             if (!AAfterUse)
               Self->SetStatus({});
           } else
             Self->SetStatus(
                 Before + QStringLiteral("Vexmo sent a slot quillon cannot read: %1").arg(Error));
           return;
         }
         // Only an sqSelected request that finds no slot while none is held keeps the reply as the
         // slot line's note.
         if (AQuery == sqSelected && !Self->FSlot.IsValid()) {
           Self->FSlotNote = AReply.Answer.Message;
           Self->UpdateSlotLine();
         }
         const QString Words = AReply.Answer.Message.isEmpty()
                                   ? QStringLiteral("There is no such gap.")
                                   : AReply.Answer.Message;
         // For Page Down and Page Up the current slot is kept, and the message says so.
         Self->SetStatus(Before + (AQuery == sqSelected
                                       ? Words
                                       : QStringLiteral("%1 The slot stays.").arg(Words)));
       });
}

void TRecorderFrm::RefreshSlot()
{
  if (!FAsk || !FSlot.IsValid())
    return;
  const int Generation = FSlotGeneration;
  const QPointer<TRecorderFrm> Self(this);
  // Updates the held slot's texts in place without changing the generation. A refresh that changes
  // no titles therefore gives no new announcement in UpdateSlotLine.
  FAsk(SlotRequest(sqFresh, TakeSlotToText(FSlot)), [Self, Generation](const TVexmoReply& AReply) {
    if (!Self)
      return;
    Self->VexmoAway(!AReply.Reached);
    if (!AReply.Reached || Generation != Self->FSlotGeneration)
      return;
    TTakeSlot Slot;
    QString Error;
    if (AReply.Answer.Kind == akSlot && TakeSlotFromText(AReply.Answer.Message, Slot, Error)) {
      Self->FSlot = Slot;
      Self->FSlotGone = false;
    } else if (AReply.Answer.Kind == akGone) {
      Self->FSlotGone = true;
      Self->FSlotNote = AReply.Answer.Message;
    }
    Self->UpdateSlotLine();
  });
}

void TRecorderFrm::VexmoAway(bool AAway)
{
  // The slot line is redrawn only when reachability actually changes.
  if (FVexmoAway == AAway)
    return;
  FVexmoAway = AAway;
  UpdateSlotLine();
}

void TRecorderFrm::SetSlot(const TTakeSlot& ASlot)
{
  TakeSlot(ASlot);
}

void TRecorderFrm::TakeSlot(const TTakeSlot& ASlot)
{
  FSlot = ASlot;
  FSlotGone = false;
  FSlotNote.clear();
  // Every new slot bumps the generation, so pending AskGap and RefreshSlot replies for the old one
  // are dropped.
  ++FSlotGeneration;
  UpdateSlotLine();
}

TTakeHandoverAnswer TRecorderFrm::ShowAsked(const QString& ASlot)
{
  // The window is raised for every request; an empty slot only shows the window.
  if (isMinimized())
    setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  if (ASlot.isEmpty())
    return {true, {}};
  TTakeSlot Slot;
  QString Error;
  if (!TakeSlotFromText(ASlot, Slot, Error) || !Slot.IsValid())
    return {false, QStringLiteral("Not a slot: %1").arg(Error)};
  const TTakeState S = FSession.State();
  // With no take in hand the slot is taken at once, and any queued slot is dropped.
  if (S == TTakeState::Idle || S == TTakeState::NoMicrophone) {
    FNextSlot = TTakeSlot{};
    TakeSlot(Slot);
    SetStatus({});
    return {true, QStringLiteral("quillon records the link after '%1'.").arg(Slot.After.Title)};
  }
  // The take in hand keeps its own slot; this one follows once it is used.
  FNextSlot = Slot;
  UpdateSlotLine();
  return {true, QStringLiteral("quillon records the link after '%1' once its take in hand is used.")
                    .arg(Slot.After.Title)};
}

void TRecorderFrm::UpdateSlotLine()
{
  // The line exists only in slot mode.
  lbSlot->setVisible(bool(FAsk));
  if (!FAsk)
    return;
  QString Text;
  if (FVexmoAway)
    Text = Tr(QStringLiteral("Vexmo is not running: the take will be saved, not sent"));
  else if (!FSlot.IsValid())
    Text = FSlotNote.isEmpty()
               ? Tr(QStringLiteral("No slot: select an entry in Vexmo and press Record there, "
                                   "or press Page Down here"))
               : Tr(QStringLiteral("No slot: %1")).arg(Tr(FSlotNote));
  else if (FSlotGone)
    Text = Tr(QStringLiteral("'%1' left the log: choose another slot (Page Down / Page Up, or "
                             "Record in Vexmo)"))
               .arg(FSlot.After.Title);
  else
    Text = Tr(DescribeTakeSlot(FSlot));
  // A queued slot adds a second line to the text.
  if (FNextSlot.IsValid())
    Text +=
        QLatin1Char('\n') +
        Tr(QStringLiteral("Next: after '%1' (when this take is used)")).arg(FNextSlot.After.Title);
  // A new slot is said; the same slot found again by a refresh is not, even when its air time
  // has moved a few seconds with the log.
  QString Spoken;
  // The key leaves out air times and holds only the state, the titles and the queued slot. A
  // refresh that moves the air time but keeps the same titles gives the same key, so nothing is
  // announced.
  if (FVexmoAway)
    Spoken = QStringLiteral("away");
  else if (!FSlot.IsValid())
    Spoken = QStringLiteral("none ") + FSlotNote;
  else
    Spoken = QStringLiteral("%1 %2\n%3\n%4")
                 .arg(FSlotGone ? QStringLiteral("gone") : QStringLiteral("slot"),
                      FSlot.After.Title, FSlot.HasBefore ? FSlot.Before.Title : QString(),
                      FNextSlot.IsValid() ? FNextSlot.After.Title : QString());
  if (Spoken != FSpokenSlot)
    Announce(this, Text);
  FSpokenSlot = Spoken;
  lbSlot->setText(Text);
}

void TRecorderFrm::DSPClick()
{
  // open() shows the chain window as window-modal and returns at once; the finished connection
  // made in Start handles what follows.
  if (FMicDSPFrm)
    FMicDSPFrm->open();
}

void TRecorderFrm::PlayOrStop()
{
  if (FSession.State() == TTakeState::Playing) {
    StopPlayback();
    return;
  }
  if (!FSession.CanEdit())
    return;
  QString Error;
  // Playback starts at the frame StartFrame derives from the edit and the waveform cursor.
  if (!FPlayer.Play(FTake, FEdit, TTakePlayer::StartFrame(FEdit, Wave->Cursor()), &Error)) {
    SetStatus(Error);
    return;
  }
  FSession.Move(TTakeState::Playing);
  UpdateControls();
}

void TRecorderFrm::StopPlayback()
{
  // Can be called in any state: the player is stopped and the play marker hidden, but the session
  // goes back to Review only from Playing.
  FPlayer.Stop();
  Wave->SetPlayPosition(-1);
  if (FSession.State() == TTakeState::Playing) {
    FSession.Move(TTakeState::Review);
    UpdateControls();
  }
}

void TRecorderFrm::Tick()
{
  // About once a second at the timer's 33 ms.
  if (++FMeterTicks >= 30) {
    FMeterTicks = 0;
    UpdateMeterLine();
  }
  UpdateTitle();
  // A microphone change that was put off is tried on every tick until FollowMicrophone takes it.
  if (FMicChangeWaiting)
    FollowMicrophone();
  if (!FScanShown) {
    // A long take being read: its waveform grows, and its levels are said when it is whole.
    Wave->update();
    FScanShown = FScan.Done();
    if (FScanShown) {
      FLevels = FScan.Levels();
      Announce(this, TakeSummary());
    }
    UpdateTakeInfo();
  }
  if (FSession.State() == TTakeState::Recording) {
    TTakeWriter& W = FEngine.Writer();
    Wave->SetTake(&W.Overview(), nullptr, FEngine.Chans(), W.FramesWritten());
    // Sound from the key press on has not come yet (the microphone is starting, or the server
    // is behind): said rather than shown as a running take.
    lbTake->setText(
        !FEngine.Started() && FTakeClock.elapsed() > 300
            ? Tr(QStringLiteral("Not recording yet: waiting for the microphone."))
            : Tr(QStringLiteral("Recording %1")).arg(Duration(W.FramesWritten(), FEngine.Rate())));
    // A writer failure stops the take with an empty AWhy, so the writer's own error becomes the
    // note.
    if (W.Failed())
      StopRecording();
    else if (FEngine.Lost()) {
      // Said as what happened; the microphone's line says whether it is back yet.
      const TLiveMicrophone::TState Mic = FEngine.Live().State();
      StopRecording(Mic == TLiveMicrophone::TState::NoServer ||
                            Mic == TLiveMicrophone::TState::ServerLost
                        ? QStringLiteral("The sound server went away. Recording stopped; what "
                                         "was recorded is kept.")
                        : QStringLiteral("The microphone went away. Recording stopped; what was "
                                         "recorded is kept."));
    }
  } else if (FSession.State() == TTakeState::Playing && FPlayer.Playing()) {
    // Position follows only while the player reports playing; when it has finished, StopPlayback
    // returns the session to Review.
    Wave->SetPlayPosition(FPlayer.Position());
    if (FPlayer.Finished())
      StopPlayback();
  }
  // Run last, after any stop above, so the microphone line shows the state that caused it.
  UpdateMicState();
}

void TRecorderFrm::UpdateMicState()
{
  if (!FStarted)
    return;
  // A microphone that could not be opened (no server yet, not plugged in) is tried again.
  if (!FEngine.IsOpen() && FSession.State() != TTakeState::Recording && ++FOpenTicks >= 60) {
    OpenMicrophone();
    if (FEngine.IsOpen()) {
      UpdateControls();
      if (RecorderSettings().Listen)
        chListen->setChecked(true);
    }
    return;
  }
  // The text is the engine's trouble when it is open, otherwise the error from opening. Lost
  // covers both a closed engine and a stream that has gone away.
  const bool Open = FEngine.IsOpen();
  const QString Text = Open ? FEngine.Trouble() : FOpenError;
  const bool Lost = !Open || FEngine.Lost();
  // Without sound the meter shows why, rather than the last level it had.
  if (Lost && Meter->Meter())
    Meter->SetMeter(nullptr);
  else if (!Lost && !Meter->Meter())
    Meter->SetMeter(&FEngine.Meter());
  if (Lost && Meter->IdleText() != Text)
    Meter->SetIdleText(Text);
  // The trouble line changes, and shows or hides, only when its text changes; the meter line is
  // refreshed with it.
  if (Text != FMicTrouble) {
    lbMicState->setText(Text);
    lbMicState->setVisible(!Text.isEmpty());
    UpdateMeterLine();
  }
  // Said once per kind of state: a count of dropped blocks goes up on every tick.
  const int Kind = Open ? int(FEngine.Live().State()) : -2;
  if (Kind != FMicKind) {
    using S = TLiveMicrophone::TState;
    const bool WasLost = FMicKind == -2 || FMicKind == int(S::NoServer) ||
                         FMicKind == int(S::ServerLost) || FMicKind == int(S::MicrophoneLost);
    if (WasLost && !Lost)
      Announce(this, QStringLiteral("The microphone is back."));
    else if (!Text.isEmpty())
      Announce(this, Text);
    FMicKind = Kind;
  }
  FMicTrouble = Text;
}

void TRecorderFrm::ChainReloaded()
{
  // The chain window's list is rebuilt from the reloaded chain before the label is updated.
  FMicDSPFrm->DSPManagerFr()->UpdateDSPListView();
  UpdateChainLabel();
  SetStatus(QStringLiteral("The microphone chain was changed by another program and reloaded."));
}

void TRecorderFrm::UpdateChainLabel()
{
  // Without the player settings the label is left as it is.
  if (!PlayerIni)
    return;
  TDSPItemsC& List = PlayerIni->MicDSPList();
  int On = 0;
  for (int I = 0; I < List.Count(); ++I)
    if (List.Items(I)->State() == psActive)
      ++On;
  // Counts the stages in the active state: 3 stages with 2 active give "Chain: 2 of 3 stages on".
  lbChain->setText(List.Count() == 0
                       ? Tr(QStringLiteral("Chain: empty"))
                       : Tr(QStringLiteral("Chain: %1 of %2 stages on")).arg(On).arg(List.Count()));
}

void TRecorderFrm::UpdateTakeInfo()
{
  // With no take the line says so; while a long take is still being read, it shows the scan's
  // percentage.
  if (!FSession.HasTake()) {
    lbTake->setText(Tr(QStringLiteral("No take.")));
    return;
  }
  if (!FScanShown) {
    lbTake->setText(Tr(QStringLiteral("Reading the take: %1%")).arg(FScan.Percent()));
    return;
  }
  // The whole take as loaded was measured by the scan; anything else is measured now.
  const bool Whole = FEdit.Start == 0 && FEdit.End == FTake.Frames() && FEdit.GainDb == 0.0;
  const TTakeLevels L = Whole && FScan.Done() ? FScan.Levels()
                                              : MeasureTake(FTake, FEdit.Start,
                                                            FEdit.End - FEdit.Start, FEdit.GainDb);
  FLevels = L;
  QString Text = Tr(QStringLiteral("Length %1, peak %2, %3, true peak %4"))
                     .arg(Duration(L.Frames, FTake.Rate), Db(L.SamplePeakDb, "dBFS"),
                          Db(L.IntegratedLufs, "LUFS"), Db(L.TruePeakDb, "dBTP"));
  if (FEdit.GainDb != 0.0)
    Text += Tr(QStringLiteral(", gain %1")).arg(Db(FEdit.GainDb, "dB"));
  lbTake->setText(Text);
  UpdateTitle();
}

void TRecorderFrm::UpdateControls()
{
  const TTakeState S = FSession.State();
  const bool Recording = S == TTakeState::Recording;
  btRecord->setText(Tr(Recording ? QStringLiteral("Stop") : QStringLiteral("Record")));
  btRecord->setAccessibleName(
      Tr(Recording ? QStringLiteral("Stop recording") : QStringLiteral("Record")));
  // Record stays enabled while recording so that it can stop the take.
  btRecord->setEnabled(Recording || FSession.CanRecord());
  btPlay->setText(Tr(S == TTakeState::Playing ? QStringLiteral("Sto&p") : QStringLiteral("&Play")));
  // Play is enabled in Playing too, where it acts as Stop; the editing buttons work only in
  // Review.
  btPlay->setEnabled(S == TTakeState::Review || S == TTakeState::Playing);
  for (QPushButton* B : {btTrim, btNormalise, btRedo, btUse})
    B->setEnabled(S == TTakeState::Review);
  btDSP->setEnabled(!Recording);
  chListen->setEnabled(FEngine.IsOpen());
  // During recording Tick writes this line instead.
  if (!FSession.HasTake() && !Recording)
    lbTake->setText(Tr(QStringLiteral("No take.")));
  UpdateTitle();
}

void TRecorderFrm::UpdateMeterLine()
{
  Meter->Poll();
  const QString Text = Meter->LevelText();
  // Set only when it differs: each new text is a new accessible name, which a screen reader may
  // read out.
  if (lbMeter->text() != Text)
    lbMeter->setText(Text);
}

void TRecorderFrm::UpdateTitle()
{
  // The state in the title, for the window list and for a screen reader's title key; it always
  // starts with the program's name, by which scripts find the window.
  QString Title = CCaption;
  // At 48000 Hz, 750000 frames written give the caption followed by " - recording 0:15"; a take in
  // hand shows its trimmed length.
  if (FSession.State() == TTakeState::Recording)
    Title += QStringLiteral(" - ") +
             Tr(QStringLiteral("recording %1"))
                 .arg(TitleTime(FEngine.Writer().FramesWritten(), FEngine.Rate()));
  else if (FSession.HasTake())
    Title += QStringLiteral(" - ") +
             Tr(QStringLiteral("take %1")).arg(TitleTime(FEdit.End - FEdit.Start, FTake.Rate));
  if (windowTitle() != Title)
    setWindowTitle(Title);
}

QString TRecorderFrm::Tr(const QString& AText) const
{
  return TranslateText(AText);
}

void TRecorderFrm::SetStatus(const QString& AEnglish, bool AOnlyIfNew)
{
  // Callers pass English and the text is translated here. It is announced on every call unless
  // AOnlyIfNew is set and the same text is already shown.
  const QString AText = Tr(AEnglish);
  if (!AOnlyIfNew || AText != lbStatus->text())
    Announce(this, AText);
  lbStatus->setText(AText);
}

QString TRecorderFrm::TakeSummary() const
{
  // Rounded, unlike Duration: 2.6 s show as "0:03". The length comes from FLevels, so it follows
  // the current edit.
  const int Seconds = FTake.Rate > 0 ? int(std::lround(double(FLevels.Frames) / FTake.Rate)) : 0;
  return Tr(QStringLiteral("Take %1:%2, peak %3, %4"))
      .arg(Seconds / 60)
      .arg(Seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(Db(FLevels.SamplePeakDb, "dBFS"), Db(FLevels.IntegratedLufs, "LUFS"));
}

void TRecorderFrm::closeEvent(QCloseEvent* AEvent)
{
  // Recording is stopped first so the take is complete on disk before any question.
  if (FSession.State() == TTakeState::Recording)
    StopRecording();
  // Ended by the session (logout, shutdown), nobody can answer: the take stays for next time.
  const bool Asked = !property("closingOnSignal").toBool();
  // Refusing the question ignores the close and keeps the window open.
  if (Asked && FSession.HasTake() &&
      MyMessageBox(QStringLiteral("The take was not used. Close anyway? It "
                                  "stays in the voice-track "
                                  "folder and is offered again next time."),
                   CCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    AEvent->ignore();
    return;
  }
  // The take file is kept; once its lock is released, the next start offers it again.
  StopPlayback();
  FEngine.Close();
  UnlockTake();
  FPosSave->SavePos();
  RecorderSettings().Save();
  AEvent->accept();
}
