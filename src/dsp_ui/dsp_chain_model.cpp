/*
 * Serves one DSP chain to a list view as check rows, each holding a name and a tick. SetRows takes
 * new rows from the owner. data maps them to display text, check state and, for rows that the
 * FRowDisabled query reports, a grey colour and an explanation. setData takes a tick from the
 * view, stores it, signals the view and only then hands the row and state to FOnRowChecked. That
 * callback may rebuild the rows through SetRows.
 */
#include "dsp_ui/dsp_chain_model.h"

#include "base/localisation.h"

#include <QColor>

namespace {

// The grey of a stage that cannot run.
const QColor DisabledTextColor(128, 128, 128);

} // namespace

TDSPChainModel::TDSPChainModel(QObject* AParent) : QAbstractListModel(AParent) {}

void TDSPChainModel::SetRows(QList<TRow> ARows)
{
  // With an equal row count the rows are replaced in place and reported as changed, not reset, so
  // the view keeps its selection. Ticking one of five stages gives dataChanged over rows 0 to 4.
  if (ARows.size() == FRows.size()) {
    FRows = std::move(ARows);
    // With no rows, index(-1) would be invalid, so nothing is signalled.
    if (!FRows.isEmpty())
      Q_EMIT dataChanged(index(0), index(static_cast<int>(FRows.size()) - 1));
    return;
  }
  // A different count means rows were added or removed, so a reset is needed.
  beginResetModel();
  FRows = std::move(ARows);
  endResetModel();
}

int TDSPChainModel::rowCount(const QModelIndex& AParent) const
{
  // The list is flat: a valid parent has no children.
  return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

QVariant TDSPChainModel::data(const QModelIndex& AIndex, int ARole) const
{
  // The view may still ask for a row past the end while rows are being replaced.
  if (!AIndex.isValid() || AIndex.row() >= FRows.size())
    return {};
  const TRow& Row = FRows.at(AIndex.row());
  switch (ARole) {
  case Qt::DisplayRole:
    return TranslateText(Row.Name);
  case Qt::CheckStateRole:
    return Row.Checked ? Qt::Checked : Qt::Unchecked;
  case Qt::ForegroundRole:
    // When no query is set, no row is ever greyed.
    if (FRowDisabled && FRowDisabled(AIndex.row()))
      return DisabledTextColor;
    return {};
  case Qt::ToolTipRole:
  case Qt::AccessibleDescriptionRole:
    // Grey alone tells nothing to a screen reader, nor why the box will not stay ticked.
    if (FRowDisabled && FRowDisabled(AIndex.row()))
      return TranslateText(QStringLiteral("Plugins of this type are turned off"));
    return {};
  default:
    return {};
  }
}

bool TDSPChainModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole)
{
  // Only the tick is editable. Other roles and stale rows are refused.
  if (ARole != Qt::CheckStateRole || !AIndex.isValid() || AIndex.row() >= FRows.size())
    return false;
  const int Row = AIndex.row();
  const bool Checked = AValue.toInt() == Qt::Checked;
  // Setting the same state again neither signals nor calls the handler, so a running stage is not
  // started twice.
  if (FRows[Row].Checked == Checked)
    return true;
  FRows[Row].Checked = Checked;
  Q_EMIT dataChanged(AIndex, AIndex, {Qt::CheckStateRole});
  // Last: the handler usually rebuilds the rows, after which AIndex means nothing.
  if (FOnRowChecked)
    FOnRowChecked(Row, Checked);
  return true;
}

Qt::ItemFlags TDSPChainModel::flags(const QModelIndex& AIndex) const
{
  if (!AIndex.isValid())
    return Qt::NoItemFlags;
  // The row can be ticked but never edited as text.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
         Qt::ItemNeverHasChildren;
}
