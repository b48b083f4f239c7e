/*
 * Sends the folder picker and the file-open dialog through replaceable handlers: SelectFolder and
 * SelectOpenFile call the installed handler when one is set, otherwise the Qt dialogs here. The
 * folder picker blocks and returns its answer. The file dialog is created on the heap, opened
 * without waiting, deletes itself when closed and hands the chosen file to a callback. When marks
 * are given, a proxy model between the file system model and the dialog's views adds the mark to
 * the marked files.
 */
#include "ui_common/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QSet>

namespace {

TSelectFolderHandler GSelectFolder;
TOpenFileHandler GOpenFile;

bool RealSelectFolder(QString& APath)
{
  // The open modal dialog is preferred as parent so that the picker stacks above it; without one
  // the active window is used, which may be null.
  QWidget* Owner = QApplication::activeModalWidget();
  if (!Owner)
    Owner = QApplication::activeWindow();
  const QString Chosen = QFileDialog::getExistingDirectory(Owner, QString(), APath);
  // An empty result means the user cancelled, so APath is left as it was.
  if (Chosen.isEmpty())
    return false;
  APath = Chosen;
  return true;
}

// Adds a mark to the names of some files in the dialog's list (the "Type" column says it again
// for the details view, and the tool tip and the accessible text carry it as well), leaving the
// file names themselves, which the dialog copies into its line edit, as they are.
class TMarkedFilesModel : public QIdentityProxyModel
{
public:
  TMarkedFilesModel(const TFileMarks& AMarks, QObject* AParent)
      : QIdentityProxyModel(AParent), FMark(AMarks.Mark)
  {
    // Stored as absolute paths so that a name given in another form, such as a relative one, still
    // matches the path the model reports.
    for (const QString& File : AMarks.Files)
      FFiles.insert(QFileInfo(File).absoluteFilePath());
  }

  QVariant data(const QModelIndex& AIndex, int ARole) const override
  {
    const QVariant Value = QIdentityProxyModel::data(AIndex, ARole);
    // Only the tool tip, the accessible text and the display text of column 2 (the file system
    // model's Type column) change; the name column passes through, so the dialog copies the real
    // file name.
    if (ARole != Qt::ToolTipRole && ARole != Qt::AccessibleTextRole &&
        !(ARole == Qt::DisplayRole && AIndex.column() == 2))
      return Value;
    // The path is read from column 0 because the asked index may be in any column of the same row.
    const QString Path =
        QIdentityProxyModel::data(AIndex.siblingAtColumn(0), QFileSystemModel::FilePathRole)
            .toString();
    if (!FFiles.contains(QFileInfo(Path).absoluteFilePath()))
      return Value;
    if (ARole == Qt::DisplayRole)
      return FMark;
    const QString Name = QFileInfo(Path).fileName();
    // For the file take1.flac and the mark "sent" this gives "take1.flac (sent)".
    return QStringLiteral("%1 (%2)").arg(Name, FMark);
  }

private:
  QSet<QString> FFiles;
  QString FMark;
};

void RealOpenFile(QWidget* AParent, const QString& AFolder, const QString& AFilter,
                  TFileChosen ADone, const TFileMarks& AMarks)
{
  auto* Dialog = new QFileDialog(AParent, QString(), AFolder, AFilter);
  if (!AMarks.Files.isEmpty()) {
    // Only Qt's own dialog takes a model of ours.
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the proxy's parent, so the proxy is deleted with it.
    Dialog->setProxyModel(new TMarkedFilesModel(AMarks, Dialog));
  }
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  Dialog->setFileMode(QFileDialog::ExistingFile);
  Dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The lambda owns the moved callback, and using Dialog as context ends the connection with the
  // dialog; an empty name or an empty callback runs nothing.
  QObject::connect(Dialog, &QFileDialog::fileSelected, Dialog,
                   [Done = std::move(ADone)](const QString& AFile) {
                     if (!AFile.isEmpty() && Done)
                       Done(AFile);
                   });
  Dialog->open();
}

} // namespace

bool SelectFolder(QString& APath)
{
  // An empty handler counts as none, so the real dialog runs.
  return GSelectFolder ? GSelectFolder(APath) : RealSelectFolder(APath);
}

TSelectFolderHandler SetSelectFolderHandler(TSelectFolderHandler AHandler)
{
  // The old handler is moved out first so that the caller can put it back later.
  TSelectFolderHandler Previous = std::move(GSelectFolder);
  GSelectFolder = std::move(AHandler);
  return Previous;
}

void SelectOpenFile(QWidget* AParent, const QString& AFolder, const QString& AFilter,
                    TFileChosen ADone, const TFileMarks& AMarks)
{
  if (GOpenFile)
    GOpenFile(AParent, AFolder, AFilter, std::move(ADone), AMarks);
  else
    RealOpenFile(AParent, AFolder, AFilter, std::move(ADone), AMarks);
}

TOpenFileHandler SetOpenFileHandler(TOpenFileHandler AHandler)
{
  TOpenFileHandler Previous = std::move(GOpenFile);
  GOpenFile = std::move(AHandler);
  return Previous;
}
