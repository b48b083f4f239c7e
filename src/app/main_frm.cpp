#include "app/main_frm.h"

#include "api/outbox.h"
#include "api/request_failure.h"
#include "api/request_worker.h"
#include "api/take_slot.h"
#include "api/upload_form.h"
#include "app/app_hooks.h"
#include "app/column_layout.h"
#include "app/playlist_model.h"
#include "app/playlist_view.h"
#include "app/take_handover.h"
#include "app/take_sender.h"
#include "app/time_left.h"
#include "base/data_folders.h"
#include "base/localisation.h"
#include "base/message_box.h"
#include "base/utils.h"
#include "program/program_startup.h"
#include "settings/connection_settings.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"
#include "settings_ui/settings_frm.h"
#include "ui_common/announcer.h"
#include "ui_common/common_images.h"
#include "ui_common/file_dialogs.h"
#include "ui_common/screen_utils.h"
#include "ui_common/window_placement.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const QString CErrorCaption = QStringLiteral("Error");
// How long a slot question waits for the first playlist (the recorder waits 20 s for an answer).
constexpr int CSlotQuestionWaitMs = 12000;

QString Quoted(const QString& AText)
{
  return QLatin1Char('\'') + AText + QLatin1Char('\'');
}

// Takes that have not reached the station and are not given up: quitting asks about them.
bool IsPending(const TOutboxRecord& ARecord)
{
  return ARecord.State != osSent;
}

} // namespace

TMainFrm::TMainFrm(QWidget* AParent) : QMainWindow(AParent), FModel(new TPlaylistModel(this))
{
  SetDpiMainWindow(this);
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QStringLiteral("Vexmo"));
  CreateControls();
  Placement = new TWindowPlacement(this);
  // Where the system places new windows, large enough for the grid and the status bar.
  resize(FirstWindowSize(WantedFirstSize()));

  // FormCreate.
  if (Settings)
    Settings->Read();
  if (PlayerIni)
    PlayerIni->Read();
  RunPluginSetupHook(this);

  // The outbox outlives the window: takes handed over before a restart are sent after it.
  FOutbox = new TOutbox(TOutbox::DefaultFileName(DataFolder()), this);
  const bool OutboxRead = FOutbox->Load();
  const QPointer<TMainFrm> Self(this);
  FSender = new TTakeSender(
      FOutbox,
      [Self](int APos, const QString& AFile, TTakeSender::TProgress AProgress,
             std::function<void(TAPI*)> ADone, QString& AError) {
        return Self->StartUploadWorker(
            APos, AFile,
            [Self, ADone](TAPI* ASender) {
              Self->UploadFinished();
              ADone(ASender);
            },
            AError, std::move(AProgress));
      },
      this);
  connect(FSender, &TTakeSender::Status, this,
          // A retry failing again in the same words is not said again.
          [this](const QString& AText) { ShowStatus(AText, AText, skEdit, true); });
  connect(FSender, &TTakeSender::Sent, this, [this](const QString& AFile, const QString& AAfter) {
    ShowStatus(QStringLiteral("Voice track %1 inserted after %2")
                   .arg(Quoted(QFileInfo(AFile).fileName()), Quoted(AAfter)),
               QString(), skEdit);
    RefreshPlaylist();
  });
  connect(FOutbox, &TOutbox::Changed, this, &TMainFrm::OutboxChanged);
  connect(FOutbox, &TOutbox::SaveFailed, this, [this](const QString& AError) {
    ShowStatus(QStringLiteral("The outbox could not be saved: %1").arg(AError), AError, skEdit);
  });
  CreateOutboxPanel();
  OutboxChanged();
  if (!OutboxRead) {
    ShowStatus(FOutbox->LoadProblem(), FOutbox->LoadProblem(), skEdit);
    MyMessageBox(FOutbox->LoadProblem(), CErrorCaption, MB_ICONWARNING);
  }

  tmrMain = new QTimer(this);
  tmrMain->setObjectName(QStringLiteral("tmrMain"));
  tmrMain->setInterval(5000);
  connect(tmrMain, &QTimer::timeout, this, &TMainFrm::tmrMainTimer);
  tmrMain->start();
}

TMainFrm::~TMainFrm()
{
  // FormDestroy. A failed save shows a box, whose event loop could deliver a callback: from now
  // on callbacks find the window going.
  FDestroying = true;
  tmrMain->stop();
  FSender->Abandon();
  FModel->SetList(nullptr);
  FPlaylist.reset();
  if (Settings)
    Settings->Save();
}

QShortcut* TMainFrm::AddShortcut(const QKeySequence& AKey, void (TMainFrm::*AMethod)())
{
  auto* Shortcut = new QShortcut(AKey, this);
  Shortcut->setAutoRepeat(false);
  if (AMethod)
    connect(Shortcut, &QShortcut::activated, this, AMethod);
  FShortcuts << Shortcut;
  return Shortcut;
}

QToolButton* TMainFrm::CreateButton(const QString& AName, const QString& AImage,
                                    const QString& AHint, const QString& AAccessibleName)
{
  auto* Button = new QToolButton(FlowPanel1);
  Button->setObjectName(AName);
  Button->setIcon(CommonImage(AImage));
  Button->setIconSize(QSize(ScaleForDpi(30), ScaleForDpi(30)));
  Button->setFixedSize(ScaleForDpi(40), ScaleForDpi(38));
  Button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Button->setToolTip(AHint);
  Button->setAccessibleName(AAccessibleName);
  return Button;
}

void TMainFrm::CreateControls()
{
  auto* Central = new QWidget(this);
  auto* Column = new QVBoxLayout(Central);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);

  // The tool bar: three groups of buttons, 3 pixels around each and 6 before a new group.
  FlowPanel1 = new QWidget(Central);
  FlowPanel1->setObjectName(QStringLiteral("FlowPanel1"));
  auto* Row = new QHBoxLayout(FlowPanel1);
  Row->setContentsMargins(0, ScaleForDpi(3), 0, ScaleForDpi(3));
  Row->setSpacing(0);
  const auto Hint = [](const QString& AText, const QKeySequence& AKey) {
    return QStringLiteral("%1 (%2)").arg(TranslateText(AText),
                                         AKey.toString(QKeySequence::NativeText));
  };
  const QKeySequence RecordKey(Qt::CTRL | Qt::Key_R);
  const QKeySequence InsertKey(Qt::Key_Insert);
  const QKeySequence DeleteKey(Qt::Key_Delete);
  const QKeySequence DSPKey(Qt::CTRL | Qt::Key_D);
  const QKeySequence SettingsKey(Qt::CTRL | Qt::Key_Comma);
  btRecord = CreateButton(QStringLiteral("btRecord"), QStringLiteral("record broadcast "),
                          Hint(QStringLiteral("Record voice track"), RecordKey),
                          QStringLiteral("Record voice track"));
  btInsert = CreateButton(QStringLiteral("btInsert"), QStringLiteral("insert"),
                          Hint(QStringLiteral("Insert voice track"), InsertKey),
                          QStringLiteral("Insert voice track"));
  btDelete =
      CreateButton(QStringLiteral("btDelete"), QStringLiteral("Delete"),
                   Hint(QStringLiteral("Delete track"), DeleteKey), QStringLiteral("Delete track"));
  btDSP = CreateButton(QStringLiteral("btDSP"), QStringLiteral("FX"),
                       Hint(QStringLiteral("Microphone DSP chain"), DSPKey),
                       QStringLiteral("Microphone DSP"));
  btSettings =
      CreateButton(QStringLiteral("btSettings"), QStringLiteral("settings"),
                   Hint(QStringLiteral("Settings"), SettingsKey), QStringLiteral("Settings"));
  const struct
  {
    QToolButton* Button;
    int LeftMargin;
  } Buttons[] = {{btRecord, 3}, {btInsert, 3}, {btDelete, 6}, {btDSP, 6}, {btSettings, 3}};
  for (const auto& Item : Buttons) {
    Row->addSpacing(ScaleForDpi(Item.LeftMargin));
    Row->addWidget(Item.Button);
  }
  Row->addStretch(1);
  Column->addWidget(FlowPanel1);

  // Shortcuts of the window rather than of the buttons, none of them repeating: a held key is
  // one edit, not one every 100 ms.
  AddShortcut(RecordKey, &TMainFrm::btRecordClick);
  AddShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), &TMainFrm::btInsertClick);
  AddShortcut(InsertKey, &TMainFrm::btInsertClick);
  AddShortcut(DeleteKey, &TMainFrm::btDeleteClick);
  AddShortcut(DSPKey, &TMainFrm::btDSPClick);
  AddShortcut(SettingsKey, &TMainFrm::btSettingsClick);
  AddShortcut(QKeySequence(Qt::Key_F3), &TMainFrm::SpeakOnAir);
  connect(AddShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), nullptr), &QShortcut::activated, this,
          [this] { MoveSelected(-1); });
  connect(AddShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), nullptr), &QShortcut::activated, this,
          [this] { MoveSelected(1); });

  connect(btRecord, &QToolButton::clicked, this, &TMainFrm::btRecordClick);
  connect(btInsert, &QToolButton::clicked, this, &TMainFrm::btInsertClick);
  connect(btDelete, &QToolButton::clicked, this, &TMainFrm::btDeleteClick);
  connect(btDSP, &QToolButton::clicked, this, &TMainFrm::btDSPClick);
  connect(btSettings, &QToolButton::clicked, this, &TMainFrm::btSettingsClick);

  auto* GridArea = new QVBoxLayout;
  const int Margin = ScaleForDpi(8);
  GridArea->setContentsMargins(Margin, Margin, Margin, Margin);
  lvPlaylist = new TVirtualTreePlaylist(Central);
  lvPlaylist->setObjectName(QStringLiteral("lvPlaylist"));
  lvPlaylist->setAccessibleName(QStringLiteral("Playlist"));
  lvPlaylist->SetPlaylistModel(FModel);
  QHeaderView* Header = lvPlaylist->header();
  Header->setMinimumHeight(ScaleForDpi(25));
  SetUpPlaylistColumns(lvPlaylist);
  // The title column leads until the stored layout says otherwise.
  lvPlaylist->setTreePosition(TPlaylistModel::colStartTime);
  lvPlaylist->OnDragOver = [this] { return lvPlaylistDragOver(); };
  lvPlaylist->OnDragDrop = [this](int ATargetRow) { lvPlaylistDragDrop(ATargetRow); };
  lvPlaylist->OnRowMenu = [this](int ARow, const QPoint& AGlobalPos) {
    QMenu* Menu = CreateRowMenu(ARow);
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    Menu->popup(AGlobalPos);
    // Opened on its first item, so that a screen reader announces the menu with that item and
    // the first Down goes on to the second.
    Menu->setActiveAction(Menu->actions().value(0));
  };
  GridArea->addWidget(lvPlaylist);
  Column->addLayout(GridArea, 1);
  setCentralWidget(Central);

  StatusPanel = new QLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setAccessibleName(QStringLiteral("Status"));
  StatusPanel->setTextFormat(Qt::PlainText);
  // A long error text must not widen the window; the whole text is in the tool tip.
  StatusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar()->addWidget(StatusPanel, 1);
  StaleLabel = new QLabel(this);
  StaleLabel->setObjectName(QStringLiteral("StaleLabel"));
  StaleLabel->setTextFormat(Qt::PlainText);
  StaleLabel->setAccessibleName(QStringLiteral("Playlist not current"));
  StaleLabel->hide();
  statusBar()->addPermanentWidget(StaleLabel);
  UploadStatus = new QProgressBar(this);
  UploadStatus->setObjectName(QStringLiteral("UploadStatus"));
  UploadStatus->setAccessibleName(QStringLiteral("Voice track upload"));
  UploadStatus->setToolTip(QStringLiteral("Sending the voice track"));
  UploadStatus->setMaximumWidth(ScaleForDpi(160));
  UploadStatus->setMaximumHeight(ScaleForDpi(16));
  UploadStatus->hide();
  statusBar()->addPermanentWidget(UploadStatus);

  setTabOrder(btRecord, btInsert);
  setTabOrder(btInsert, btDelete);
  setTabOrder(btDelete, btDSP);
  setTabOrder(btDSP, btSettings);
  setTabOrder(btSettings, lvPlaylist);
}

QSize TMainFrm::WantedFirstSize() const
{
  // Every column at its own width (the title column's included), with the grid's frame, margins
  // and scroll bar.
  const QHeaderView* Header = lvPlaylist->header();
  int Columns = 0;
  for (int I = 0; I < Header->count(); ++I)
    if (!Header->isSectionHidden(I))
      Columns += Header->sectionSize(I);
  const int GridWidth = Columns + 2 * ScaleForDpi(8) + 2 * lvPlaylist->frameWidth() +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent) + ScaleForDpi(4);
  // A refresh failure for a usual station address beside the note of when the list was fetched,
  // with the status bar's spacing and size grip.
  const QString Sample = QStringLiteral("Station not reachable at station.example.org:8080 "
                                        "(connection refused); trying again every 10 s");
  const QString StaleSample = QStringLiteral("Playlist as of 00:00:00");
  const int StatusWidth = StatusPanel->fontMetrics().horizontalAdvance(Sample) +
                          StaleLabel->fontMetrics().horizontalAdvance(StaleSample) +
                          ScaleForDpi(48);
  return {std::max({ScaleForDpi(624), GridWidth, StatusWidth}), ScaleForDpi(435)};
}

void TMainFrm::setVisible(bool AVisible)
{
  // Placement and layout are restored before the window first appears, so that it opens where
  // it stood, not where the system put it a moment before.
  if (AVisible && !FShown) {
    FShown = true;
    FormShow();
  }
  QMainWindow::setVisible(AVisible);
  if (AVisible)
    lvPlaylist->setFocus();
}

void TMainFrm::FormShow()
{
  Placement->SetIniFileName(DataFolder() + QStringLiteral("windowpos.ini"));
  Placement->RestorePos();
  CenterIfOffScreen(this);
  lvPlaylist->Delegate()->SetRowHeight(QFontMetrics(lvPlaylist->font()).height() + ScaleForDpi(8));
  if (Settings)
    RestoreColumnLayout(lvPlaylist, Settings->PlaylistCols());
  RefreshPlaylist();
  if (!FMicDSPFrm)
    FMicDSPFrm = CreateMicDSPWindow(this);
  StartTakeHandover(this);
  FSender->Tick();
  FPlaybackInfo.Reset();
  FModel->SetPlayingPos(FPlaybackInfo.PlaylistPos);
}

void TMainFrm::closeEvent(QCloseEvent* AEvent)
{
  int Pending = 0;
  for (const TOutboxRecord& Record : FOutbox->Records())
    if (IsPending(Record))
      ++Pending;
  // The session ending (a signal) is not asked: the takes are safe on disk either way.
  if (Pending > 0 && !property("closingOnSignal").toBool() &&
      MyMessageBox((Pending == 1 ? QStringLiteral("%1 voice track has not reached the station yet. "
                                                  "They stay in the outbox and are sent when "
                                                  "Vexmo runs again. Quit now?")
                                 : QStringLiteral("%1 voice tracks have not reached the station "
                                                  "yet. They stay in the outbox and are sent when "
                                                  "Vexmo runs again. Quit now?"))
                       .arg(Pending),
                   QStringLiteral("Quit"), MB_YESNO | MB_ICONQUESTION) == IDNO) {
    AEvent->ignore();
    return;
  }
  FormClose();
  AEvent->accept();
  Q_EMIT Closed();
}

void TMainFrm::FormClose()
{
  if (SystemIni)
    SystemIni->Save();
  Placement->SavePos();
  if (Settings)
    SaveColumnLayout(lvPlaylist->header(), Settings->PlaylistCols());
}

void TMainFrm::tmrMainTimer()
{
  RefreshPlaylist();
  RefreshPlaybackInfo();
  FSender->Tick();
}

void TMainFrm::RefreshPlaylist()
{
  if (FUpdatingPlaylist)
    return;
  FUpdatingPlaylist = true;
  FRefreshSeq = ++FFetchSeq;
  (new TAPI(this, &TMainFrm::OnPlaylistReady))->GetPlaylistContents();
}

void TMainFrm::RefreshPlaybackInfo()
{
  if (FUpdatingPlaybackInfo)
    return;
  FUpdatingPlaybackInfo = true;
  (new TAPI(this, &TMainFrm::OnPlaybackInfoReady))->GetPlaybackInfo();
}

void TMainFrm::OnPlaylistReady(TAPI* ASender)
{
  if (FDestroying)
    return;
  if (ASender->Success()) {
    ApplyPlaylist(true, ASender->TakePlaylist(), QString());
    FSender->RefreshWorked();
  } else {
    FSender->RefreshFailed();
    FUpdatingPlaylist = false;
    RefreshFailed(DescribeRequestFailure(*ASender, tmrMain->interval() / 1000), ASender->Error());
  }
}

void TMainFrm::ApplyPlaylist(bool ASuccess, std::unique_ptr<TPlaylist> AList, const QString& AError)
{
  FUpdatingPlaylist = false;
  if (ASuccess) {
    if (!FRefreshSeq)
      FRefreshSeq = ++FFetchSeq; // called from outside a refresh
    ShowList(AList ? std::move(AList) : std::make_unique<TPlaylist>(), FRefreshSeq);
    FRefreshSeq = 0;
  } else {
    RefreshFailed(AError.simplified(), AError);
  }
}

bool TMainFrm::ShowList(std::unique_ptr<TPlaylist> AList, quint64 ASeq)
{
  // A fetch that started before the one shown brings an older log: it is not shown.
  if (ASeq <= FShownSeq)
    return false;
  FShownSeq = ASeq;
  const TViewMemory Memory = RememberView();
  FPlaylist = std::move(AList);
  FModel->SetList(FPlaylist.get());
  UpdatePlaylistView();
  RestoreView(Memory);
  FFetchedAt = QDateTime::currentDateTime();
  FModel->SetStale(false);
  UpdateTakeMarks();
  StaleLabel->hide();
  AnswerWaitingSlotQuestions(true);
  if (FStatusKind == skRefresh) {
    ShowStatus(QString(), QString(), skNone);
    Announce(this, QStringLiteral("The playlist is current again."));
  }
  return true;
}

void TMainFrm::UpdatePlaylistView()
{
  const int Count = FPlaylist ? int(FPlaylist->size()) : 0;
  lvPlaylist->setUpdatesEnabled(false);
  if (FModel->rowCount() == Count) {
    FModel->RepointRows();
  } else {
    QScrollBar* Bar = lvPlaylist->verticalScrollBar();
    const int Offset = Bar->value();
    FModel->RebuildRows();
    // Lays the new rows out now, so that the scroll bar knows its range again.
    lvPlaylist->doItemsLayout();
    Bar->setValue(Offset);
  }
  lvPlaylist->setUpdatesEnabled(true);
  lvPlaylist->viewport()->update();
}

TMainFrm::TViewMemory TMainFrm::RememberView() const
{
  TViewMemory Memory;
  for (int Row : lvPlaylist->SelectedRows())
    Memory.Selected << FModel->RefAt(Row);
  Memory.Current = FModel->RefAt(lvPlaylist->currentIndex().row());
  Memory.ScrollValue = lvPlaylist->verticalScrollBar()->value();
  const int Top = lvPlaylist->indexAt(QPoint(0, 0)).row();
  if (Top >= 0) {
    // The entry on top, and those below it in case it has gone.
    const int RowHeight = qMax(1, lvPlaylist->visualRect(FModel->index(Top, 0)).height());
    const int Shown = lvPlaylist->viewport()->height() / RowHeight + 1;
    for (int Row = Top; Row < FModel->rowCount() && Row <= Top + Shown; ++Row)
      Memory.Visible << FModel->RefAt(Row);
  }
  return Memory;
}

void TMainFrm::RestoreView(const TViewMemory& AMemory)
{
  if (!FPlaylist)
    return;
  const int LastColumn = TPlaylistModel::ColumnCount - 1;
  // Selected entries stay selected where they are now; those that left the log, or can no
  // longer be told apart from an equal one, are no longer selected.
  QItemSelection Selection;
  for (const TEntryRef& Ref : AMemory.Selected) {
    const int Row = FindEntry(*FPlaylist, Ref);
    if (Row >= 0)
      Selection.select(FModel->index(Row, 0), FModel->index(Row, LastColumn));
  }
  QItemSelectionModel* Selected = lvPlaylist->selectionModel();
  const int Current = FindEntry(*FPlaylist, AMemory.Current);
  const std::optional<TEntryRef> AfterDelete = std::exchange(FAfterDelete, std::nullopt);
  if (Current >= 0) {
    Selected->setCurrentIndex(FModel->index(Current, 0), QItemSelectionModel::NoUpdate);
  } else if (const int Next = AfterDelete ? FindEntry(*FPlaylist, *AfterDelete) : -1; Next >= 0) {
    // The deleted entry is gone: the keyboard goes on from the entry after it, as from a list
    // whose row was removed, instead of starting again at the top.
    Selected->setCurrentIndex(FModel->index(Next, 0), QItemSelectionModel::NoUpdate);
    if (Selection.isEmpty())
      Selection.select(FModel->index(Next, 0), FModel->index(Next, LastColumn));
  } else {
    Selected->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  Selected->select(Selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

  // The entry that was on top of the view stays on top (or the next one still there).
  for (const TEntryRef& Ref : AMemory.Visible) {
    const int Row = FindEntry(*FPlaylist, Ref);
    if (Row >= 0) {
      // Only up and down: the view is left where the user scrolled it sideways.
      QScrollBar* Across = lvPlaylist->horizontalScrollBar();
      const int Sideways = Across->value();
      lvPlaylist->scrollTo(FModel->index(Row, 0), QAbstractItemView::PositionAtTop);
      Across->setValue(Sideways);
      return;
    }
  }
  lvPlaylist->verticalScrollBar()->setValue(AMemory.ScrollValue);
}

void TMainFrm::RefreshFailed(const QString& APlain, const QString& ATechnical)
{
  // The words may be cut off in a narrow window: the tool tip has them whole, and the
  // technical text under them.
  ShowStatus(APlain,
             APlain == ATechnical ? APlain
                                  : TranslateText(APlain) + QStringLiteral("\n\n") + ATechnical,
             skRefresh);
  // The last list stays, greyed, with the time it was fetched.
  if (FPlaylist && FFetchedAt.isValid()) {
    FModel->SetStale(true);
    StaleLabel->setText(
        TranslateText(QStringLiteral("Playlist as of %1"))
            .arg(QLocale().toString(FFetchedAt.time(), QStringLiteral("HH:mm:ss"))));
    StaleLabel->setToolTip(
        TranslateText(QStringLiteral("The playlist shown is not current: it was fetched at %1"))
            .arg(FormatDateTime(FFetchedAt)));
    StaleLabel->show();
  }
}

void TMainFrm::ShowStatus(const QString& AEnglish, const QString& AToolTip, TStatusKind AKind,
                          bool AOnlyIfNew)
{
  const QString AText = TranslateText(AEnglish);
  // A refresh failing again every few seconds is said once; every edit's outcome is said, even
  // the same words twice.
  if (AKind == skRefresh && FStatusKind == skRefresh)
    AOnlyIfNew = true;
  if (!AOnlyIfNew || AText != StatusPanel->text())
    Announce(this, AText);
  StatusPanel->setText(AText);
  StatusPanel->setToolTip(TranslateText(AToolTip));
  FStatusKind = AKind;
}

void TMainFrm::OnPlaybackInfoReady(TAPI* ASender)
{
  if (FDestroying)
    return;
  FUpdatingPlaybackInfo = false;
  if (ASender->Success())
    FPlaybackInfo = ASender->PlaybackInfo();
  else
    FPlaybackInfo.Reset();
  const int Before = FModel->PlayingPos();
  FModel->SetPlayingPos(FPlaybackInfo.PlaylistPos);
  // Told only to whom works in the list; the first reading after start is not a change.
  if (Before >= 1 && FModel->PlayingPos() != Before && lvPlaylist->hasFocus())
    Announce(this, OnAirText());
}

QString TMainFrm::OnAirText() const
{
  const int Row = FModel->PlayingPos() - 1;
  if (!FPlaylist || Row < 0 || Row >= int(FPlaylist->size()))
    return QStringLiteral("Nothing on air.");
  return QStringLiteral("On air: %1. %2.").arg(Row + 1).arg((*FPlaylist)[Row].Title);
}

void TMainFrm::SpeakOnAir()
{
  QString Text = OnAirText();
  const int Row = lvPlaylist->currentIndex().row();
  if (FPlaylist && Row >= 0 && Row < int(FPlaylist->size())) {
    const TPlaylistItem& Item = (*FPlaylist)[Row];
    const int Left = SecondsUntilEnd(Item.StartTime, Item.Duration, QTime::currentTime());
    if (Left >= 0)
      Text += QStringLiteral(" Entry %1 ends in %2.").arg(Row + 1).arg(SpokenSeconds(Left));
    else if (Left == CEntryEnded)
      Text += QStringLiteral(" Entry %1 has ended.").arg(Row + 1);
  }
  // Said even when it is the same as last time: the presenter asked.
  Announce(this, Text);
}

void TMainFrm::OnEditReady(TAPI* ASender)
{
  EditDone(ASender, QString());
}

void TMainFrm::EditDone(TAPI* ASender, const QString& ADoneText)
{
  if (FDestroying)
    return;
  if (ASender->IsUpload())
    UploadFinished();
  const QString Failure = ASender->Success() ? QString() : DescribeEditFailure(*ASender);
  if (auto Reply = FTakeReplies.take(ASender))
    Reply(ASender->Success(), Failure);
  if (ASender->Success()) {
    if (!ADoneText.isEmpty())
      ShowStatus(ADoneText, QString(), skEdit);
    RefreshPlaylist();
  } else {
    MyMessageBox(Failure, CErrorCaption, MB_ICONERROR);
  }
}

void TMainFrm::BeginEdit(const TEdit& AEdit)
{
  // The log may have moved since the presenter aimed: the entries are looked up in a fresh
  // copy of it, and their positions there are what is sent.
  const quint64 Seq = ++FFetchSeq;
  const QPointer<TMainFrm> Self(this);
  (new TAPI([Self, AEdit, Seq](TAPI* ASender) {
    if (Self && !Self->FDestroying)
      Self->EditListReady(ASender, AEdit, Seq);
  }))->GetPlaylistContents();
}

void TMainFrm::EditListReady(TAPI* ASender, const TEdit& AEdit, quint64 ASeq)
{
  if (!ASender->Success()) {
    const QString Text = TEditPlanner::FetchFailed(AEdit.Kind, DescribeRequestFailure(*ASender));
    MyMessageBox(Text, CErrorCaption, MB_ICONERROR);
    if (AEdit.Reply)
      AEdit.Reply(false, Text);
    return;
  }
  std::unique_ptr<TPlaylist> List = ASender->TakePlaylist();
  if (!List)
    List = std::make_unique<TPlaylist>();
  // Sent before the grid changes, from the list as fetched; the grid then shows that list.
  SendEdit(AEdit, *List);
  ShowList(std::move(List), ASeq);
}

void TMainFrm::SendEdit(const TEdit& AEdit, const TPlaylist& AList)
{
  const TEditPlan Plan = TEditPlanner::Plan(AEdit, AList);
  const QPointer<TMainFrm> Self(this);
  const auto Done = [Self, Text = Plan.Message](TAPI* ASender) {
    if (Self)
      Self->EditDone(ASender, Text);
  };
  switch (Plan.Outcome) {
  case TEditPlan::poNothing:
    return;
  case TEditPlan::poRefused:
    ShowStatus(Plan.Message, QString(), skEdit);
    MyMessageBox(Plan.Message, CErrorCaption, MB_ICONWARNING);
    if (AEdit.Reply)
      AEdit.Reply(false, Plan.Message);
    return;
  case TEditPlan::poSend:
    break;
  }
  switch (AEdit.Kind) {
  case TEdit::ekDelete:
    (new TAPI([Self, Text = Plan.Message, Next = AEdit.Next](TAPI* ASender) {
      if (!Self)
        return;
      if (ASender->Success())
        Self->FAfterDelete = Next;
      Self->EditDone(ASender, Text);
    }))->DeletePlaylistTrack(Plan.From);
    return;
  case TEdit::ekMove:
  case TEdit::ekMoveBy:
    (new TAPI(Done))->MovePlaylistTrack(Plan.From, Plan.To);
    return;
  case TEdit::ekUpload: {
    // A take inserted by hand is noted in the outbox as sent, so that it is marked as a voice
    // track and not offered again.
    const TTakeSlot Slot = MakeTakeSlot(AList, Plan.UploadPos - 2);
    QString Error;
    TAPI* Worker = StartUploadWorker(
        Plan.UploadPos, AEdit.FileName,
        [Self, Text = Plan.Message, Slot, File = AEdit.FileName](TAPI* ASender) {
          if (!Self)
            return;
          if (ASender->Success() && !Self->FDestroying) {
            qint64 Ms = 0;
            QString FlacError;
            ReadFlacDuration(File, Ms, FlacError);
            const QString Id = Self->FOutbox->Add(File, Slot, Ms);
            Self->FOutbox->MarkSent(Id);
          }
          Self->EditDone(ASender, Text);
        },
        Error);
    if (!Worker)
      MyMessageBox(Error, CErrorCaption, MB_ICONERROR);
    if (!AEdit.Reply)
      return;
    if (Worker)
      FTakeReplies.insert(Worker, AEdit.Reply);
    else
      AEdit.Reply(false, QStringLiteral("The file could not be sent."));
    return;
  }
  }
}

void TMainFrm::btRecordClick()
{
  // The take is recorded for the slot after the selected entry; the recorder is a program of
  // its own beside this one, started (or, when it runs, asked to take the slot), not watched.
  const int Top = lvPlaylist->TopSelectedRow();
  if (Top < 0 || !FPlaylist) {
    MyMessageBox(QStringLiteral("Please select a track in the playlist"), CErrorCaption,
                 MB_ICONWARNING);
    return;
  }
  const QString Slot = TakeSlotToText(MakeTakeSlot(*FPlaylist, Top));
  if (AskRunningToShow(QuillonSocketPath(DataFolder()), Slot, 2000))
    return;
  const QString Folder = QDir::toNativeSeparators(QDir::cleanPath(ProgramFolder()));
  if (!QFileInfo(ProgramFolder() + QStringLiteral("quillon")).isFile()) {
    MyMessageBox(QStringLiteral("The recorder was not found in %1").arg(Folder), CErrorCaption,
                 MB_ICONWARNING);
    return;
  }
  // quillon opens beside this window, not over it. The slot's text form holds no blank or
  // quote, so it needs no quoting of its own.
  const QRect Frame = frameGeometry();
  QString Error;
  RunCommandLine(QLatin1Char('"') + ProgramFolder() +
                     QStringLiteral("quillon\" -vexmo --slot %1 --beside %2,%3,%4,%5")
                         .arg(Slot)
                         .arg(Frame.x())
                         .arg(Frame.y())
                         .arg(Frame.width())
                         .arg(Frame.height()),
                 nullptr, Error);
  if (!Error.isEmpty())
    MyMessageBox(QStringLiteral("The recorder could not be started: %1").arg(Error), CErrorCaption,
                 MB_ICONERROR);
}

void TMainFrm::HandleTakeRequest(const TTakeHandoverRequest& ARequest, TTakeHandoverReply AReply)
{
  switch (ARequest.Verb) {
  case hvInsert:
    AReply({false, QStringLiteral("This recorder is older than Vexmo: it hands takes over without "
                                  "their place in the playlist. Please update quillon.")});
    return;
  case hvShow:
    if (isMinimized())
      setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    AReply({true, QString()});
    return;
  case hvSlot:
    AnswerSlot(ARequest, std::move(AReply));
    return;
  case hvTake:
    break;
  }
  TTakeSlot Slot;
  QString Error;
  if (!TakeSlotFromText(ARequest.Slot, Slot, Error)) {
    AReply({false, QStringLiteral("The take's place cannot be read: %1").arg(Error)});
    return;
  }
  qint64 DurationMs = 0;
  if (!ReadFlacDuration(ARequest.File, DurationMs, Error)) {
    AReply({false, Error});
    return;
  }
  const QString Id = FOutbox->Add(ARequest.File, Slot, DurationMs);
  if (!FOutbox->SaveError().isEmpty()) {
    // Not kept: the recorder holds on to the take, and a copy here would be sent twice.
    const QString SaveError = FOutbox->SaveError();
    FOutbox->Remove(Id);
    AReply({false, QStringLiteral("Vexmo's outbox cannot be written: %1").arg(SaveError)});
    return;
  }
  AReply(
      {true, QStringLiteral("In Vexmo's outbox: it goes after %1").arg(Quoted(Slot.After.Title))});
}

void TMainFrm::AnswerSlot(const TTakeHandoverRequest& ARequest, TTakeHandoverReply AReply)
{
  const TPlaylist Empty;
  const TPlaylist& List = FPlaylist ? *FPlaylist : Empty;
  if (ARequest.Query == sqSelected) {
    const int Top = lvPlaylist->TopSelectedRow();
    if (Top < 0 || size_t(Top) >= List.size())
      AReply(NoSlotAnswer(akNone, QStringLiteral("Please select a track in the playlist")));
    else
      AReply(SlotAnswer(TakeSlotToText(MakeTakeSlot(List, Top))));
    return;
  }
  TTakeSlot Slot;
  QString Error;
  if (!TakeSlotFromText(ARequest.Slot, Slot, Error)) {
    AReply({false, QStringLiteral("The place cannot be read: %1").arg(Error)});
    return;
  }
  if (!FPlaylist) {
    // No list fetched yet (the station has not answered since Vexmo started): the question
    // waits for the first one, so that the slot's entries are looked up, not guessed.
    if (FWaitingSlotQuestions.isEmpty())
      QTimer::singleShot(CSlotQuestionWaitMs, this, [this] { AnswerWaitingSlotQuestions(false); });
    FWaitingSlotQuestions.append({ARequest, std::move(AReply)});
    return;
  }
  const int Index = FindSlotEntry(List, Slot);
  if (Index < 0) {
    const QString Gone =
        QStringLiteral("%1 is no longer in the playlist").arg(Quoted(Slot.After.Title));
    AReply(NoSlotAnswer(ARequest.Query == sqFresh ? akGone : akNone, Gone));
    return;
  }
  int Target = Index;
  if (ARequest.Query == sqNext) {
    // The gap after the old Before: directly below, or one further where a take stands between.
    Target = -1;
    if (Slot.HasBefore)
      for (int Row = Index + 1; Row <= Index + 2 && size_t(Row) < List.size(); ++Row)
        if (List[size_t(Row)].Title == Slot.Before.Title &&
            List[size_t(Row)].Duration == Slot.Before.Duration) {
          Target = Row;
          break;
        }
    if (Target < 0 && Slot.HasBefore && size_t(Index + 1) < List.size())
      Target = Index + 1;
  } else if (ARequest.Query == sqPrev) {
    Target = Index - 1;
  }
  if (Target < 0 || size_t(Target) >= List.size()) {
    AReply(NoSlotAnswer(akNone, ARequest.Query == sqPrev
                                    ? QStringLiteral("This is the first gap of the playlist")
                                    : QStringLiteral("This is the end of the playlist")));
    return;
  }
  AReply(SlotAnswer(TakeSlotToText(MakeTakeSlot(List, Target))));
}

void TMainFrm::AnswerWaitingSlotQuestions(bool AWithList)
{
  const auto Waiting = std::exchange(FWaitingSlotQuestions, {});
  for (const auto& [Request, Reply] : Waiting) {
    if (AWithList && FPlaylist) {
      AnswerSlot(Request, Reply);
    } else if (Request.Query == sqFresh) {
      // Nothing is known about the slot, which is not the same as its entry having gone.
      Reply(SlotAnswer(Request.Slot));
    } else {
      Reply(NoSlotAnswer(akNone, QStringLiteral("Vexmo has no playlist yet: the station has not "
                                                "answered since it started")));
    }
  }
}

QStringList TMainFrm::SentFiles() const
{
  QStringList Files;
  for (const TOutboxRecord& Record : FOutbox->Records())
    if (Record.State == osSent)
      Files << Record.FileName;
  return Files;
}

void TMainFrm::CreateOutboxPanel()
{
  dkOutbox = new QDockWidget(QStringLiteral("Outbox"), this);
  dkOutbox->setObjectName(QStringLiteral("dkOutbox"));
  dkOutbox->setAccessibleName(QStringLiteral("Outbox"));
  dkOutbox->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  auto* Panel = new QWidget(dkOutbox);
  auto* Column = new QVBoxLayout(Panel);
  Column->setContentsMargins(ScaleForDpi(8), 0, ScaleForDpi(8), ScaleForDpi(4));
  lvOutbox = new QListWidget(Panel);
  lvOutbox->setObjectName(QStringLiteral("lvOutbox"));
  lvOutbox->setAccessibleName(QStringLiteral("Voice tracks on their way to the station"));
  Column->addWidget(lvOutbox);
  auto* Row = new QHBoxLayout;
  const auto Button = [&](const char* AName, const QString& AText) {
    auto* Result = new QToolButton(Panel);
    Result->setObjectName(QLatin1String(AName));
    Result->setText(AText);
    Result->setAccessibleName(AText);
    Result->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Row->addWidget(Result);
    return Result;
  };
  btOutboxRetry = Button("btOutboxRetry", QStringLiteral("Retry"));
  btOutboxSendAfter = Button("btOutboxSendAfter", QStringLiteral("Send after selected entry"));
  btOutboxRemove = Button("btOutboxRemove", QStringLiteral("Remove"));
  Row->addStretch(1);
  Column->addLayout(Row);
  dkOutbox->setWidget(Panel);
  addDockWidget(Qt::BottomDockWidgetArea, dkOutbox);
  dkOutbox->hide();
  connect(btOutboxRetry, &QToolButton::clicked, this, &TMainFrm::btOutboxRetryClick);
  connect(btOutboxSendAfter, &QToolButton::clicked, this, &TMainFrm::btOutboxSendAfterClick);
  connect(btOutboxRemove, &QToolButton::clicked, this, &TMainFrm::btOutboxRemoveClick);
  AddShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), nullptr);
  connect(FShortcuts.last(), &QShortcut::activated, this,
          [this] { dkOutbox->setVisible(!dkOutbox->isVisible()); });
}

void TMainFrm::OutboxChanged()
{
  const QString Selected = SelectedOutboxId();
  lvOutbox->clear();
  bool Pending = false;
  for (const TOutboxRecord& Record : FOutbox->Records()) {
    auto* Item = new QListWidgetItem(OutboxDisplayText(Record), lvOutbox);
    Item->setData(Qt::UserRole, Record.Id);
    Item->setData(Qt::AccessibleTextRole, OutboxDisplayText(Record));
    Item->setToolTip(TranslateText(Record.Detail.isEmpty() ? Record.Error : Record.Detail));
    if (Record.Id == Selected)
      lvOutbox->setCurrentItem(Item);
    Pending = Pending || IsPending(Record);
  }
  // Shown once when takes start to wait; the presenter may close it meanwhile.
  if (Pending && !FOutboxShown) {
    dkOutbox->show();
    // A few rows: the playlist keeps the rest of the window.
    const int Rows = qBound(2, lvOutbox->count(), 5);
    resizeDocks({dkOutbox},
                {lvOutbox->fontMetrics().lineSpacing() * (Rows + 1) +
                 dkOutbox->widget()->minimumSizeHint().height() -
                 lvOutbox->minimumSizeHint().height()},
                Qt::Vertical);
  }
  FOutboxShown = Pending;
  UpdateTakeMarks();
  // A new take goes out at once, after the change that made it has unwound.
  const QPointer<TTakeSender> Sender(FSender);
  QTimer::singleShot(0, this, [Sender] {
    if (Sender)
      Sender->Tick();
  });
}

QString TMainFrm::SelectedOutboxId() const
{
  const QListWidgetItem* Item = lvOutbox->currentItem();
  return Item ? Item->data(Qt::UserRole).toString() : QString();
}

void TMainFrm::btOutboxRetryClick()
{
  FOutbox->Retry(SelectedOutboxId());
}

void TMainFrm::btOutboxSendAfterClick()
{
  const QString Id = SelectedOutboxId();
  const int Top = lvPlaylist->TopSelectedRow();
  if (Id.isEmpty() || Top < 0 || !FPlaylist) {
    MyMessageBox(QStringLiteral("Please select a voice track in the outbox and a track in the "
                                "playlist"),
                 CErrorCaption, MB_ICONWARNING);
    return;
  }
  FOutbox->SetSlot(Id, MakeTakeSlot(*FPlaylist, Top));
}

void TMainFrm::btOutboxRemoveClick()
{
  const QString Id = SelectedOutboxId();
  const TOutboxRecord* Record = FOutbox->Find(Id);
  if (!Record)
    return;
  if (MyMessageBox(QStringLiteral("Remove %1 from the outbox? The file stays where it is.")
                       .arg(Quoted(QFileInfo(Record->FileName).fileName())),
                   QStringLiteral("Outbox"), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  FOutbox->Remove(Id);
}

void TMainFrm::UpdateTakeMarks()
{
  QSet<QString> VoiceTracks;
  QSet<int> Waiting;
  for (const TOutboxRecord& Record : FOutbox->Records()) {
    if (Record.State == osSent)
      VoiceTracks.insert(QFileInfo(Record.FileName).completeBaseName());
    else if (FPlaylist) {
      const int Row = FindSlotEntry(*FPlaylist, Record.Slot);
      if (Row >= 0)
        Waiting.insert(Row);
    }
  }
  FModel->SetTakeMarks(VoiceTracks, Waiting);
}

void TMainFrm::btInsertClick()
{
  if (lvPlaylist->TopSelectedRow() < 0) {
    MyMessageBox(QStringLiteral("Please select a track in the playlist"), CErrorCaption,
                 MB_ICONWARNING);
    return;
  }
  const QString Folder = PlayerIni ? ExpandDataPath(PlayerIni->VoiceTracksFolder()) : QString();
  const QPointer<TMainFrm> Self(this);
  const TEntryRef Pressed = FModel->RefAt(lvPlaylist->TopSelectedRow());
  // The entry is taken once the file is chosen: the selection follows its entry meanwhile. The
  // newest take is selected in the dialog: it is usually the one just recorded.
  const QStringList Sent = SentFiles();
  SelectOpenFile(
      this, NewestVoiceTrack(Folder, Sent), QStringLiteral("FLAC (*.flac)"),
      [Self, Pressed](const QString& AFileName) {
        if (!Self || Self->FDestroying)
          return;
        if (Self->lvPlaylist->TopSelectedRow() < 0) {
          // Its entry left the log while the dialog was open.
          const QString Text = TEditPlanner::EntryLost(Pressed, frGone, TEdit::ekUpload);
          Self->ShowStatus(Text, QString(), skEdit);
          MyMessageBox(Text, CErrorCaption, MB_ICONWARNING);
          return;
        }
        Self->InsertVoiceTrackFile(AFileName);
      },
      TFileMarks{Sent, TranslateText(QStringLiteral("already sent"))});
}

void TMainFrm::InsertVoiceTrackFile(const QString& AFileName, TEditReply ADone)
{
  const int Top = lvPlaylist->TopSelectedRow();
  if (Top < 0) {
    MyMessageBox(QStringLiteral("Please select a track in the playlist"), CErrorCaption,
                 MB_ICONWARNING);
    if (ADone)
      ADone(false, QStringLiteral("No entry is selected in the playlist."));
    return;
  }
  TEdit Edit;
  Edit.Kind = TEdit::ekUpload;
  Edit.Entry = FModel->RefAt(Top);
  Edit.FileName = AFileName;
  Edit.Reply = std::move(ADone);
  BeginEdit(Edit);
}

TAPI* TMainFrm::StartUpload(int APos, const QString& AFileName, const QString& ADoneText)
{
  const QPointer<TMainFrm> Self(this);
  QString Error;
  TAPI* Worker = StartUploadWorker(
      APos, AFileName,
      [Self, ADoneText](TAPI* ASender) {
        if (Self)
          Self->EditDone(ASender, ADoneText);
      },
      Error);
  if (!Worker)
    MyMessageBox(Error, CErrorCaption, MB_ICONERROR);
  return Worker;
}

TAPI* TMainFrm::StartUploadWorker(int APos, const QString& AFileName,
                                  std::function<void(TAPI*)> ADone, QString& AError,
                                  std::function<void(qint64, qint64)> AProgress)
{
  const QPointer<TMainFrm> Self(this);
  auto* Worker = new TAPI([Self, ADone](TAPI* ASender) {
    if (Self && !Self->FDestroying)
      ADone(ASender);
  });
  connect(Worker, &TAPI::UploadProgress, this, &TMainFrm::OnUploadProgress);
  if (AProgress)
    connect(Worker, &TAPI::UploadProgress, this, std::move(AProgress));
  try {
    Worker->InsertVoiceTrack(APos, AFileName);
  } catch (const TStreamError& E) {
    delete Worker;
    AError = E.Message();
    return nullptr;
  } catch (const std::exception& E) {
    // Out of memory for a huge file and the like: nothing was sent either.
    delete Worker;
    AError = QString::fromLocal8Bit(E.what());
    return nullptr;
  }
  ++FUploadsInFlight;
  // Busy until the first progress report.
  UploadStatus->setRange(0, 0);
  UploadStatus->show();
  return Worker;
}

void TMainFrm::OnUploadProgress(qint64 ASent, qint64 ATotal)
{
  if (FUploadsInFlight == 0 || ATotal <= 0)
    return;
  UploadStatus->setRange(0, 1000);
  UploadStatus->setValue(int(qBound(qint64(0), ASent * 1000 / ATotal, qint64(1000))));
}

void TMainFrm::UploadFinished()
{
  if (FUploadsInFlight > 0)
    --FUploadsInFlight;
  if (FUploadsInFlight == 0)
    UploadStatus->hide();
}

void TMainFrm::btDeleteClick()
{
  const int Top = lvPlaylist->TopSelectedRow();
  if (Top < 0)
    return;
  TEdit Edit;
  Edit.Kind = TEdit::ekDelete;
  Edit.Entry = FModel->RefAt(Top);
  const int Next = Top + 1 < FModel->rowCount() ? Top + 1 : Top - 1;
  if (Next >= 0)
    Edit.Next = FModel->RefAt(Next);
  BeginEdit(Edit);
}

void TMainFrm::MoveSelected(int AStep)
{
  const int Top = lvPlaylist->TopSelectedRow();
  if (Top < 0 || Top + AStep < 0 || Top + AStep >= FModel->rowCount())
    return;
  TEdit Edit;
  Edit.Kind = TEdit::ekMoveBy;
  Edit.Entry = FModel->RefAt(Top);
  Edit.Step = AStep;
  BeginEdit(Edit);
}

QMenu* TMainFrm::CreateRowMenu(int ARow)
{
  auto* Menu = new QMenu(this);
  Menu->setObjectName(QStringLiteral("RowMenu"));
  const auto Add = [&](const char* AName, const QString& AText, const QKeySequence& AKey,
                       auto AHandler) {
    // The key is shown beside the text; the window's own shortcuts do the work.
    QAction* Action =
        Menu->addAction(AText + QLatin1Char('\t') + AKey.toString(QKeySequence::NativeText));
    Action->setObjectName(QLatin1String(AName));
    connect(Action, &QAction::triggered, this, AHandler);
    return Action;
  };
  Add("actInsertAfter", QStringLiteral("Insert voice track after"), QKeySequence(Qt::Key_Insert),
      [this] { btInsertClick(); });
  Add("actRecord", QStringLiteral("Record voice track"), QKeySequence(Qt::CTRL | Qt::Key_R),
      [this] { btRecordClick(); });
  Menu->addSeparator();
  Add("actMoveUp", QStringLiteral("Move up"), QKeySequence(Qt::ALT | Qt::Key_Up), [this] {
    MoveSelected(-1);
  })->setEnabled(ARow > 0);
  Add("actMoveDown", QStringLiteral("Move down"), QKeySequence(Qt::ALT | Qt::Key_Down), [this] {
    MoveSelected(1);
  })->setEnabled(ARow + 1 < FModel->rowCount());
  Menu->addSeparator();
  Add("actDelete", QStringLiteral("Delete"), QKeySequence(Qt::Key_Delete),
      [this] { btDeleteClick(); });
  return Menu;
}

void TMainFrm::btDSPClick()
{
  if (FMicDSPFrm)
    FMicDSPFrm->open();
}

void TMainFrm::btSettingsClick()
{
  // Modal to this window; freed when it closes. Nothing is refreshed afterwards: the next tick
  // uses the new connection values.
  auto* Dialog = new TSettingsFrm(this);
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  Dialog->open();
}

bool TMainFrm::lvPlaylistDragOver() const
{
  return lvPlaylist->SelectedRows().size() == 1;
}

void TMainFrm::lvPlaylistDragDrop(int ATargetRow)
{
  const int From = lvPlaylist->TopSelectedRow();
  if (From < 0 || ATargetRow < 0)
    return;
  TEdit Edit;
  Edit.Kind = TEdit::ekMove;
  Edit.Entry = FModel->RefAt(From);
  Edit.Target = FModel->RefAt(ATargetRow);
  // The two rows trade places at once, the dragged entry selected where it now is; the list
  // fetched for the move, and the refresh after it, show the station's order.
  if (FPlaylist && size_t(From) < FPlaylist->size() && size_t(ATargetRow) < FPlaylist->size()) {
    std::swap((*FPlaylist)[size_t(From)], (*FPlaylist)[size_t(ATargetRow)]);
    FModel->RowsChanged(From, ATargetRow);
    lvPlaylist->SelectRow(ATargetRow);
  }
  BeginEdit(Edit);
}
