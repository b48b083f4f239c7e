/*
 * Builds the plug-in folders dialog and fills it on its first showing. The Winamp DSP folder is
 * only shown: its field is read-only and its browse button stays disabled. The VST folder can be
 * typed or browsed, and either folder can be opened from its link. OK writes the VST field as the
 * single VSTFolder entry when plug-in settings exist; Cancel closes without writing anything.
 */
#include "dsp_ui/plugin_folders_frm.h"

#include "base/message_box.h"
#include "base/utils.h"
#include "dsp/plugins.h"
#include "dsp_ui/link_button.h"
#include "settings/system_ini.h"
#include "ui_common/file_dialogs.h"
#include "ui_common/screen_utils.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds and lays out the widgets only; their contents are filled in by FormShow on the first
// show.
TPluginFoldersFrm::TPluginFoldersFrm(QWidget* AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("PluginFoldersFrm"));
  setWindowTitle(QStringLiteral("Plugin Location"));
  resize(ScaleForDpi(422), ScaleForDpi(134));

  // Every widget made here has the dialog as its parent, so it is deleted with the dialog.
  const auto MakeLabel = [this](const char* AName, const char* AText) {
    auto* Label = new QLabel(QLatin1String(AText), this);
    Label->setObjectName(QLatin1String(AName));
    return Label;
  };
  const auto MakeButton = [this](const char* AName, const char* AText, int AWidth) {
    auto* Button = new QPushButton(QLatin1String(AText), this);
    Button->setObjectName(QLatin1String(AName));
    Button->setMinimumSize(ScaleForDpi(AWidth), ScaleForDpi(23));
    // Without auto-default a focused button does not take over Enter, so Enter in a field still
    // goes to OK, the default button.
    Button->setAutoDefault(false);
    return Button;
  };
  const auto MakeLink = [this](const char* AName, const char* ADescription) {
    auto* Link = new TLinkButton(QStringLiteral("open folder"), this);
    Link->setObjectName(QLatin1String(AName));
    // Both links read "open folder"; the description tells a screen reader which one.
    Link->setAccessibleDescription(QLatin1String(ADescription));
    return Link;
  };

  Label1 = MakeLabel("Label1", "Winamp DSP plugins");
  edWinampFolder = new QLineEdit(this);
  edWinampFolder->setObjectName(QStringLiteral("Edit1"));
  edWinampFolder->setReadOnly(true);
  Label1->setBuddy(edWinampFolder);
  Button1 = MakeButton("Button1", "...", 26);
  // The fixed width of 30 overrides the minimum width of 26 that the helper sets.
  Button1->setFixedWidth(ScaleForDpi(30));
  Button1->setEnabled(false);
  Button1->setAccessibleName(QStringLiteral("Choose the Winamp DSP plugin folder"));
  Label27 = MakeLink("Label27", "Opens the Winamp DSP plugin folder");

  Label3 = MakeLabel("Label3", "VST plugins");
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Label3->setBuddy(Edit2);
  Button2 = MakeButton("Button2", "...", 26);
  Button2->setFixedWidth(ScaleForDpi(30));
  Button2->setAccessibleName(QStringLiteral("Choose the VST plugin folder"));
  Label2 = MakeLink("Label2", "Opens the VST plugin folder");

  Button3 = MakeButton("Button3", "OK", 75);
  Button3->setDefault(true);
  Button4 = MakeButton("Button4", "Cancel", 75);

  auto* Grid = new QGridLayout;
  Grid->setHorizontalSpacing(ScaleForDpi(6));
  Grid->setVerticalSpacing(ScaleForDpi(2));
  Grid->addWidget(Label1, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
  // The link shares the label's grid cell and is aligned to its right end, so each link sits on
  // its label's row.
  Grid->addWidget(Label27, 0, 0, Qt::AlignRight | Qt::AlignBottom);
  Grid->addWidget(edWinampFolder, 1, 0);
  Grid->addWidget(Button1, 1, 1);
  // Row 2 holds no widget; it is an 8-pixel gap between the two folders.
  Grid->setRowMinimumHeight(2, ScaleForDpi(8));
  Grid->addWidget(Label3, 3, 0, Qt::AlignLeft | Qt::AlignBottom);
  Grid->addWidget(Label2, 3, 0, Qt::AlignRight | Qt::AlignBottom);
  Grid->addWidget(Edit2, 4, 0);
  Grid->addWidget(Button2, 4, 1);
  // Only column 0 stretches, so the fields take any extra width and the browse buttons keep
  // theirs.
  Grid->setColumnStretch(0, 1);
  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch(1);
  Bottom->addWidget(Button3);
  Bottom->addWidget(Button4);
  auto* Layout = new QVBoxLayout(this);
  const int Margin = ScaleForDpi(8);
  Layout->setContentsMargins(Margin, Margin, Margin, Margin);
  Layout->addLayout(Grid);
  Layout->addStretch(1);
  Layout->addLayout(Bottom);

  // Row by row as on the screen: each folder's link above its field, then the field and its
  // browse button.
  setTabOrder(Label27, edWinampFolder);
  setTabOrder(edWinampFolder, Button1);
  setTabOrder(Button1, Label2);
  setTabOrder(Label2, Edit2);
  setTabOrder(Edit2, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);

  connect(Label27, &TLinkButton::clicked, this, &TPluginFoldersFrm::Label27Click);
  connect(Label2, &TLinkButton::clicked, this, &TPluginFoldersFrm::Label2Click);
  connect(Button2, &QPushButton::clicked, this, &TPluginFoldersFrm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TPluginFoldersFrm::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
}

void TPluginFoldersFrm::showEvent(QShowEvent* AEvent)
{
  QDialog::showEvent(AEvent);
  // FormShow runs only once, so showing the dialog again keeps whatever was typed.
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

void TPluginFoldersFrm::FormShow()
{
  // Captions are translated only when a form hook is set, and before that hook runs.
  if (const TFormHook& Hook = PluginFormHook()) {
    if (const TTranslateFormHook& Translate = PluginTranslateFormHook())
      Translate(this, QStringLiteral("PluginFolders.Captions"));
    Hook(this);
  }
  edWinampFolder->setText(PluginFolder());
  // The folder list is joined with line breaks; with one entry the field shows just that folder.
  // Without plug-in settings the field stays empty.
  if (TSystemIniBase* Settings = PluginSettings())
    Edit2->setText(Settings->VSTFolder().join(QLatin1Char('\n')).trimmed());
  // The VST field gets the focus because it is the only field that can be edited.
  Edit2->setFocus();
}

void TPluginFoldersFrm::Button2Click()
{
  QString Path = Edit2->text();
  // The field's text is the starting folder; the field changes only when SelectFolder returns
  // true.
  if (SelectFolder(Path))
    Edit2->setText(Path);
}

void TPluginFoldersFrm::Label27Click()
{
  // A launch that fails is not reported, like the rest of the plug-in folder handling.
  OpenFolderInFileManager(PluginFolder());
}

void TPluginFoldersFrm::Label2Click()
{
  const QString Path = Edit2->text().trimmed();
  // An empty field names no folder: there is nothing to create or to show.
  if (Path.isEmpty())
    return;
  // Whether or not the user agrees to create the folder, it is then opened.
  if (!QFileInfo(Path).isDir() &&
      MyMessageBox(QStringLiteral("Directory does not exist, create?"),
                   QStringLiteral("Create directory"), MB_ICONQUESTION | MB_YESNO) == IDYES)
    CreateFolderElevated(Path);
  OpenFolderInFileManager(Path);
}

void TPluginFoldersFrm::Button3Click()
{
  // Without plug-in settings nothing is saved, but the dialog is still accepted.
  if (TSystemIniBase* Settings = PluginSettings()) {
    QString Folder = Edit2->text().trimmed();
    // The folder is stored with a trailing slash: "/usr/lib/vst" becomes "/usr/lib/vst/".
    if (!Folder.endsWith(QLatin1Char('/')))
      Folder += QLatin1Char('/');
    Settings->SetVSTFolder({Folder});
  }
  accept();
}
