/*
 * Serves the playlist grid from a list the main window owns: each row holds an index into that
 * list, and data() reads an entry's texts through ItemAt, then adds bold for the row on air, grey
 * for a stale list, icons and spoken descriptions for voice-track and waiting-take rows. SetList
 * only swaps the pointer and tells no view; RepointRows (same row count, a layout change) or
 * RebuildRows (a model reset) then brings rows and views in line. A drag carries one row number,
 * tagged with the process id.
 */
#include "app/playlist_model.h"

#include "base/localisation.h"
#include "ui_common/common_images.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QMimeData>

const char* const TPlaylistModel::RowMimeType = "application/x-vexmo-playlist-row";

TPlaylistModel::TPlaylistModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TPlaylistModel::SetList(const TPlaylist* AList)
{
  FList = AList;
}

void TPlaylistModel::RepointRows()
{
  // Every row may show other texts now, but no row moves: a layout change keeps selection and
  // scroll position, and costs views far less than a change notice for every row would.
  Q_EMIT layoutAboutToBeChanged();
  // FRows keeps its size here; when the new list is shorter than the rows, ItemAt's bounds check
  // makes the extra rows show empty texts.
  for (size_t I = 0; I < FRows.size(); ++I)
    FRows[I] = int(I);
  Q_EMIT layoutChanged();
}

void TPlaylistModel::RebuildRows()
{
  beginResetModel();
  // With no list the model has zero rows.
  const int Count = FList ? int(FList->size()) : 0;
  FRows.resize(size_t(Count));
  for (int I = 0; I < Count; ++I)
    FRows[size_t(I)] = I;
  endResetModel();
}

void TPlaylistModel::SetPlayingPos(int APos)
{
  if (APos == FPlayingPos)
    return;
  const int Old = FPlayingPos;
  // Example: moving from position 3 to 4 repaints rows 2 and 3; an old value of -1 or 0 fails the
  // range check and is skipped.
  FPlayingPos = APos;
  // Only the two rows whose look changes are repainted.
  for (int Pos : {Old, APos})
    if (Pos >= 1 && Pos <= rowCount())
      Q_EMIT dataChanged(index(Pos - 1, 0), index(Pos - 1, ColumnCount - 1), {Qt::FontRole});
}

bool TPlaylistModel::IsPlayingRow(int ARow) const
{
  // Positions are 1-based and rows 0-based, so position 3 is row 2.
  return FPlayingPos >= 1 && ARow + 1 == FPlayingPos && ARow < rowCount();
}

const TPlaylistItem* TPlaylistModel::ItemAt(int ARow) const
{
  // Both checks are needed: FRows and the list can differ in length after SetList or RepointRows.
  if (!FList || ARow < 0 || size_t(ARow) >= FRows.size())
    return nullptr;
  const int Index = FRows[size_t(ARow)];
  if (Index < 0 || size_t(Index) >= FList->size())
    return nullptr;
  return &(*FList)[size_t(Index)];
}

TEntryRef TPlaylistModel::RefAt(int ARow) const
{
  const TPlaylistItem* Item = ItemAt(ARow);
  if (!Item)
    return {};
  // The row number travels with the entry's title, duration and start time; the last two fields
  // stay default-constructed.
  return {Item->Title, Item->Duration, Item->StartTime, ARow, {}, {}};
}

void TPlaylistModel::SetStale(bool AStale)
{
  if (AStale == FStale)
    return;
  FStale = AStale;
  // With no rows, index(0, 0) would be invalid, so nothing is sent.
  if (rowCount() > 0)
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                       {Qt::ForegroundRole, Qt::AccessibleDescriptionRole});
}

void TPlaylistModel::RowsChanged(int ARow1, int ARow2)
{
  for (int Row : {ARow1, ARow2})
    if (Row >= 0 && Row < rowCount())
      Q_EMIT dataChanged(index(Row, 0), index(Row, ColumnCount - 1));
}

int TPlaylistModel::rowCount(const QModelIndex& AParent) const
{
  return AParent.isValid() ? 0 : int(FRows.size());
}

int TPlaylistModel::columnCount(const QModelIndex& AParent) const
{
  return AParent.isValid() ? 0 : ColumnCount;
}

void TPlaylistModel::SetTakeMarks(const QSet<QString>& AVoiceTracks, const QSet<int>& AWaitingAfter)
{
  // Unchanged marks send nothing, sparing a repaint of every row.
  if (AVoiceTracks == FVoiceTracks && AWaitingAfter == FWaitingAfter)
    return;
  FVoiceTracks = AVoiceTracks;
  FWaitingAfter = AWaitingAfter;
  if (rowCount() > 0)
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

bool TPlaylistModel::IsVoiceTrackRow(int ARow) const
{
  const TPlaylistItem* Item = ItemAt(ARow);
  return Item && FVoiceTracks.contains(Item->Title);
}

QVariant TPlaylistModel::data(const QModelIndex& AIndex, int ARole) const
{
  if (!AIndex.isValid())
    return {};
  if (ARole == Qt::DisplayRole) {
    // The position column comes from the row number alone, so it shows even for a row with no
    // entry.
    if (AIndex.column() == colPosition)
      return QString::number(AIndex.row() + 1);
    const TPlaylistItem* Item = ItemAt(AIndex.row());
    if (!Item)
      return QString();
    switch (AIndex.column()) {
    case colStartTime:
      return Item->StartTime;
    case colTitle:
      return Item->Title;
    case colDuration:
      return Item->Duration;
    default:
      return {};
    }
  }
  if (ARole == Qt::FontRole && IsPlayingRow(AIndex.row())) {
    // Only the weight is set, so the view's own font supplies everything else.
    QFont Bold;
    Bold.setBold(true);
    return Bold;
  }
  // Grey covers every column of every row, not just the playing one.
  if (ARole == Qt::ForegroundRole && FStale)
    return QColor(Qt::gray);
  if (ARole == Qt::DecorationRole && AIndex.column() == colTitle) {
    if (IsVoiceTrackRow(AIndex.row()))
      return CommonImage(QStringLiteral("record broadcast "));
    if (IsTakeWaitingRow(AIndex.row()))
      return CommonImage(QStringLiteral("insert"));
  }
  if (ARole == Qt::ToolTipRole && AIndex.column() == colTitle && IsTakeWaitingRow(AIndex.row()))
    return TranslateText(
        QStringLiteral("A voice track for the link after this entry waits in the outbox"));
  // Several states are joined into one description, for example "On air, voice track, Not
  // current"; a row with none gets no description.
  if (ARole == Qt::AccessibleDescriptionRole) {
    QStringList Parts;
    if (IsPlayingRow(AIndex.row()))
      Parts << TranslateText(QStringLiteral("On air"));
    if (IsVoiceTrackRow(AIndex.row()))
      Parts << TranslateText(QStringLiteral("voice track"));
    if (IsTakeWaitingRow(AIndex.row()))
      Parts << TranslateText(QStringLiteral("take waiting"));
    if (FStale)
      Parts << TranslateText(QStringLiteral("Not current"));
    if (!Parts.isEmpty())
      return Parts.join(QStringLiteral(", "));
  }
  return {};
}

QVariant TPlaylistModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
  if (AOrientation != Qt::Horizontal)
    return {};
  if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole) {
    switch (ASection) {
    case colPosition:
      return QStringLiteral("#");
    case colStartTime:
      return TranslateText(QStringLiteral("Start Time"));
    case colTitle:
      return TranslateText(QStringLiteral("Track Title"));
    case colDuration:
      return TranslateText(QStringLiteral("Duration"));
    default:
      return {};
    }
  }
  return {};
}

Qt::ItemFlags TPlaylistModel::flags(const QModelIndex& AIndex) const
{
  if (!AIndex.isValid())
    return Qt::NoItemFlags;
  // Every valid cell can be dragged and dropped on; whether a drop is accepted is left to the
  // view's own checks.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
         Qt::ItemNeverHasChildren;
}

Qt::DropActions TPlaylistModel::supportedDragActions() const
{
  return Qt::MoveAction;
}

Qt::DropActions TPlaylistModel::supportedDropActions() const
{
  return Qt::MoveAction;
}

QStringList TPlaylistModel::mimeTypes() const
{
  return {QLatin1String(RowMimeType)};
}

QMimeData* TPlaylistModel::mimeData(const QModelIndexList& AIndexes) const
{
  if (AIndexes.isEmpty())
    return nullptr;
  auto* Data = new QMimeData;
  // The process id keeps a drag from another running copy of the program from being taken for
  // one of ours.
  Data->setData(QLatin1String(RowMimeType), QByteArray::number(QCoreApplication::applicationPid()) +
                                                ' ' + QByteArray::number(AIndexes.first().row()));
  return Data;
}
