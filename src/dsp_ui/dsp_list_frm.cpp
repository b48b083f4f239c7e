/*
 * Provides the add-DSP dialog. Its list view reads the available stages row by row through
 * TDSPCatalogueModel from the catalogue in FL, which the dialog owns. On the first show, FormShow
 * sets the three family switches from the settings, sets FInit and builds the catalogue. Turning a
 * switch off first asks for confirmation through the before-change hook; each accepted toggle then
 * writes the setting and rebuilds the catalogue. OK points SelectedDSP at the chosen entry of FL.
 * The plug-in folders dialog runs window-modal, and an accepted folder change reloads the VST
 * list.
 */
#include "dsp_ui/dsp_list_frm.h"

#include "base/message_box.h"
#include "dsp/plugins.h"
#include "dsp_ui/plugin_folders_frm.h"
#include "dsp_ui/window_fit.h"
#include "settings/dsp_items.h"
#include "settings/system_ini.h"
#include "ui_common/screen_utils.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QVBoxLayout>

// The list is virtual: it holds nothing but asks the catalogue for each row's text.
class TDSPCatalogueModel : public QAbstractListModel
{
public:
  explicit TDSPCatalogueModel(QObject* AParent) : QAbstractListModel(AParent) {}

  // BeginChange and EndChange bracket every replacement of the list, so the view never reads a
  // list that RefreshList is freeing.
  void BeginChange() { beginResetModel(); }
  void EndChange(const TDSPItemsC* AList)
  {
    // The pointer is not owned; the dialog's FL owns the list.
    FList = AList;
    endResetModel();
  }

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override
  {
    // With no list the view shows no rows.
    return AParent.isValid() || !FList ? 0 : FList->Count();
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override
  {
    if (ARole != Qt::DisplayRole || !FList || !AIndex.isValid())
      return {};
    // A row with no entry shows empty.
    const TDSPItemC* Item = FList->Items(AIndex.row());
    return Item ? QVariant(Item->DispName()) : QVariant();
  }
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override
  {
    // Rows can be selected but not ticked or edited.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                            : Qt::NoItemFlags;
  }

private:
  const TDSPItemsC* FList = nullptr;
};

namespace {

// The height is the same 23 design units for every button; only the width varies.
void SetUpButton(QPushButton* AButton, const char* AName, int AWidth)
{
  AButton->setObjectName(QLatin1String(AName));
  AButton->setMinimumSize(ScaleForDpi(AWidth), ScaleForDpi(23));
}

} // namespace

TDSPListFrm::TDSPListFrm(QWidget* AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("DSPListFrm"));
  setWindowTitle(QStringLiteral("DSP"));
  resize(ScaleForDpi(312), ScaleForDpi(352));

  FModel = new TDSPCatalogueModel(this);
  ListView1 = new QListView(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setModel(FModel);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setUniformItemSizes(true);
  ListView1->setAccessibleName(QStringLiteral("Available DSPs"));

  chWinampPlugins = new TKelConfirmCheckBox(QStringLiteral("Winamp DSP plug-ins"), this);
  // The object name is the key of its caption in lang.ini.
  chWinampPlugins->setObjectName(QStringLiteral("Label45"));
  chVstplugins = new TKelConfirmCheckBox(QStringLiteral("VST plug-ins"), this);
  chVstplugins->setObjectName(QStringLiteral("chVstplugins"));
  chLV2plugins = new TKelConfirmCheckBox(QStringLiteral("LV2 plug-ins"), this);
  chLV2plugins->setObjectName(QStringLiteral("chLV2plugins"));

  Button4 = new QPushButton(QStringLiteral("Refresh list"), this);
  SetUpButton(Button4, "Button4", 91);
  Button4->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  // Only OK is the default button, so Enter in the list accepts the dialog; the others never
  // become default through focus.
  Button4->setAutoDefault(false);
  Button3 = new QPushButton(QStringLiteral("Plugin folders..."), this);
  SetUpButton(Button3, "Button3", 121);
  Button3->setAutoDefault(false);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  SetUpButton(Button1, "Button1", 75);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  SetUpButton(Button2, "Button2", 75);
  Button2->setAutoDefault(false);

  auto* Switches = new QVBoxLayout;
  Switches->setSpacing(ScaleForDpi(2));
  Switches->addWidget(chWinampPlugins);
  Switches->addWidget(chVstplugins);
  Switches->addWidget(chLV2plugins);
  auto* Middle = new QHBoxLayout;
  Middle->addLayout(Switches, 1);
  Middle->addWidget(Button4, 0, Qt::AlignTop);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(Button3);
  Bottom->addStretch(1);
  Bottom->addWidget(Button1);
  Bottom->addWidget(Button2);
  auto* Layout = new QVBoxLayout(this);
  const int Margin = ScaleForDpi(8);
  Layout->setContentsMargins(Margin, Margin, Margin, Margin);
  Layout->setSpacing(ScaleForDpi(4));
  Layout->addWidget(ListView1, 1);
  Layout->addLayout(Middle);
  Layout->addSpacing(ScaleForDpi(4));
  Layout->addLayout(Bottom);

  // The tab order follows the layout from top to bottom rather than the order the widgets were
  // created.
  setTabOrder(ListView1, chWinampPlugins);
  setTabOrder(chWinampPlugins, chVstplugins);
  setTabOrder(chVstplugins, chLV2plugins);
  // Refresh stands beside the switches, the folders button under them.
  setTabOrder(chLV2plugins, Button4);
  setTabOrder(Button4, Button3);
  setTabOrder(Button3, Button1);
  setTabOrder(Button1, Button2);

  // Each hook may veto the change by setting AAllow to false before the mark moves.
  chWinampPlugins->SetOnBeforeChange(
      [this](QObject*, bool& AAllow) { chWinampPluginsBeforeChange(AAllow); });
  chVstplugins->SetOnBeforeChange(
      [this](QObject*, bool& AAllow) { chVstpluginsBeforeChange(AAllow); });
  chLV2plugins->SetOnBeforeChange(
      [this](QObject*, bool& AAllow) { chLV2pluginsBeforeChange(AAllow); });
  // toggled fires for every change of the mark, by the user or by the program, like the
  // original click notification; the handlers ignore it until Init.
  connect(chWinampPlugins, &QCheckBox::toggled, this, &TDSPListFrm::chWinampPluginsClick);
  connect(chVstplugins, &QCheckBox::toggled, this, &TDSPListFrm::chVstpluginsClick);
  connect(chLV2plugins, &QCheckBox::toggled, this, &TDSPListFrm::chLV2pluginsClick);
  connect(Button4, &QPushButton::clicked, this, &TDSPListFrm::RefreshList);
  connect(Button3, &QPushButton::clicked, this, &TDSPListFrm::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TDSPListFrm::Button1Click);
  // Cancel leaves SelectedDSP null.
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TDSPListFrm::~TDSPListFrm() = default;

void TDSPListFrm::showEvent(QShowEvent* AEvent)
{
  QDialog::showEvent(AEvent);
  // Once: the dialog is made for one use, and a window manager may show it again after
  // minimising.
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

void TDSPListFrm::FormShow()
{
  // The captions are translated only when a form hook is registered, and before that hook runs.
  if (const TFormHook& Hook = PluginFormHook()) {
    if (const TTranslateFormHook& Translate = PluginTranslateFormHook())
      Translate(this, QStringLiteral("DSPAdd.Captions"));
    Hook(this);
  }
  const TSystemIniBase* Settings = PluginSettings();
  // Without settings every switch is shown unticked.
  chWinampPlugins->setChecked(Settings && Settings->AllowWinampPlugins());
  chVstplugins->setChecked(Settings && Settings->AllowVstPlugins());
  chLV2plugins->setChecked(Settings && Settings->AllowLV2Plugins());
  // Without settings there is nothing the switches could change.
  chWinampPlugins->setEnabled(Settings != nullptr);
  chVstplugins->setEnabled(Settings != nullptr);
  chLV2plugins->setEnabled(Settings != nullptr);
  // FInit is set after the setChecked calls above, so their toggled signals return early instead
  // of writing the settings back and rebuilding the list three times.
  FInit = true;
  RefreshList();
  WidenToFitRows(this, ListView1);
  ListView1->setFocus();
}

void TDSPListFrm::RefreshList()
{
  // SelectedDSP points into FL, which is freed next.
  SelectedDSP = nullptr;
  // The model is emptied before FL is freed. The view therefore has no rows into the freed list
  // while GetAvailableDSPs runs and message boxes repaint it.
  FModel->BeginChange();
  FL.reset();
  FModel->EndChange(nullptr);
  // May report plug-in problems in message boxes; the list stays empty meanwhile. A first scan
  // probes every plug-in file in a helper process, which can take seconds.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The guard restores the cursor however GetAvailableDSPs returns.
  const auto Busy = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  std::unique_ptr<TDSPItemsC> List = GetAvailableDSPs();
  FModel->BeginChange();
  FL = std::move(List);
  FModel->EndChange(FL.get());
}

void TDSPListFrm::Button1Click()
{
  const QModelIndexList Selected = ListView1->selectionModel()->selectedIndexes();
  // With nothing selected, SelectedDSP stays null and the caller adds nothing.
  SelectedDSP = Selected.isEmpty() || !FL ? nullptr : FL->Items(Selected.first().row());
  accept();
}

void TDSPListFrm::chWinampPluginsBeforeChange(bool& AAllow)
{
  // Only turning a family off asks. Turning it on leaves AAllow as it was.
  if (chWinampPlugins->isChecked())
    AAllow = MyMessageBox(QStringLiteral("All Winamp DSP plugins will be stopped. Are you sure?"),
                          QStringLiteral("Turn off Winamp plugins"),
                          MB_ICONWARNING | MB_OKCANCEL) == IDOK;
}

void TDSPListFrm::chVstpluginsBeforeChange(bool& AAllow)
{
  if (chVstplugins->isChecked())
    AAllow =
        MyMessageBox(QStringLiteral("All VST plugins will be stopped. Are you sure?"),
                     QStringLiteral("Turn off VST plugins"), MB_ICONWARNING | MB_OKCANCEL) == IDOK;
}

void TDSPListFrm::chLV2pluginsBeforeChange(bool& AAllow)
{
  if (chLV2plugins->isChecked())
    AAllow =
        MyMessageBox(QStringLiteral("All LV2 plugins will be stopped. Are you sure?"),
                     QStringLiteral("Turn off LV2 plugins"), MB_ICONWARNING | MB_OKCANCEL) == IDOK;
}

void TDSPListFrm::chLV2pluginsClick()
{
  TSystemIniBase* Settings = PluginSettings();
  // Before FInit, the toggles come from FormShow setting the marks and are ignored.
  if (!FInit || !Settings)
    return;
  Settings->SetAllowLV2Plugins(chLV2plugins->isChecked());
  RefreshList();
}

void TDSPListFrm::chWinampPluginsClick()
{
  TSystemIniBase* Settings = PluginSettings();
  if (!FInit || !Settings)
    return;
  Settings->SetAllowWinampPlugins(chWinampPlugins->isChecked());
  // Building the catalogue does the stopping that the question announced.
  RefreshList();
}

void TDSPListFrm::chVstpluginsClick()
{
  TSystemIniBase* Settings = PluginSettings();
  if (!FInit || !Settings)
    return;
  Settings->SetAllowVstPlugins(chVstplugins->isChecked());
  RefreshList();
}

void TDSPListFrm::Button3Click()
{
  TSystemIniBase* Settings = PluginSettings();
  // A folders dialog that is already open ignores the click. QPointer turns null once that dialog
  // is deleted.
  if (!Settings || FFoldersDialog)
    return;
  // The folder list is joined with newlines and trimmed, so later edits are compared as a single
  // text.
  const QString Old = Settings->VSTFolder().join(QLatin1Char('\n')).trimmed();
  auto* Dialog = new TPluginFoldersFrm(this);
  FFoldersDialog = Dialog;
  // Dialog and Old are captured by value. The dialog is deleted later because this runs inside its
  // own finished signal.
  connect(Dialog, &QDialog::finished, this, [this, Dialog, Old](int AResult) {
    Dialog->deleteLater();
    PluginFoldersFinished(AResult, Old);
  });
  // open shows it window-modal and returns at once; the result arrives through finished.
  Dialog->open();
}

void TDSPListFrm::PluginFoldersFinished(int AResult, const QString& AOldFolder)
{
  // The pointer is cleared first, so the folders button works again whatever follows.
  FFoldersDialog = nullptr;
  TSystemIniBase* Settings = PluginSettings();
  if (AResult != QDialog::Accepted || !Settings)
    return;
  // Folder names differ in letter case on this platform, so only an identical text is the
  // same folder.
  if (Settings->VSTFolder().join(QLatin1Char('\n')).trimmed() == AOldFolder)
    return;
  // Drop the list (stopping every running VST stage) so that the next catalogue searches the
  // new folder.
  const bool Allow = Settings->AllowVstPlugins();
  // VST plug-ins are switched off while LoadVSTList runs. The user's choice is then restored, so
  // the switch is unchanged after the reload.
  Settings->SetAllowVstPlugins(false);
  LoadVSTList();
  Settings->SetAllowVstPlugins(Allow);
  // The catalogue is rebuilt with the restored switch.
  RefreshList();
}
