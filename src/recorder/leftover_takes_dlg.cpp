/*
 * Shows the leftover takes as a list. Each row shows a take's description and holds its path as
 * item data, which is the only link from a row back to the take in FTakes. Review, or activating a
 * row, stores that path for Chosen and accepts. Delete, by button or key, hands the take to the
 * delete callback and removes the row only when the callback reports success. Later rejects and
 * keeps everything.
 */
#include "recorder/leftover_takes_dlg.h"

#include "base/localisation.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TLeftoverTakesDlg::TLeftoverTakesDlg(const QList<TLeftoverTake>& ATakes, TDeleteFn ADelete,
                                     QWidget* AParent)
    : QDialog(AParent), FTakes(ATakes), FDelete(std::move(ADelete))
{
  setObjectName(QStringLiteral("LeftoverTakesDlg"));
  setWindowTitle(QStringLiteral("quillon - takes not used yet"));
  auto* Main = new QVBoxLayout(this);
  auto* Intro =
      new QLabel(QStringLiteral("&Takes from earlier that were not used yet, newest first:"), this);
  Intro->setObjectName(QStringLiteral("lbIntro"));
  Main->addWidget(Intro);
  lvTakes = new QListWidget(this);
  lvTakes->setObjectName(QStringLiteral("lvTakes"));
  lvTakes->setAccessibleName(QStringLiteral("Takes not used yet"));
  Intro->setBuddy(lvTakes);
  for (const TLeftoverTake& Take : FTakes) {
    auto* Item = new QListWidgetItem(Describe(Take), lvTakes);
    Item->setData(Qt::UserRole, Take.Path);
  }
  // The first row starts selected so Review works at once; with no takes there is no current row,
  // and Review and Delete then do nothing.
  lvTakes->setCurrentRow(0);
  Main->addWidget(lvTakes, 1);

  auto* Buttons = new QHBoxLayout;
  btReview = new QPushButton(QStringLiteral("&Review"), this);
  btReview->setObjectName(QStringLiteral("btReview"));
  btReview->setAccessibleName(QStringLiteral("Review the selected take"));
  btReview->setDefault(true);
  btDelete = new QPushButton(QStringLiteral("&Delete..."), this);
  btDelete->setObjectName(QStringLiteral("btDelete"));
  btDelete->setAccessibleName(QStringLiteral("Delete the selected take"));
  btLater = new QPushButton(QStringLiteral("&Later"), this);
  btLater->setObjectName(QStringLiteral("btLater"));
  btLater->setAccessibleName(QStringLiteral("Keep them all for later"));
  Buttons->addStretch(1);
  for (QPushButton* B : {btReview, btDelete, btLater})
    Buttons->addWidget(B);
  Main->addLayout(Buttons);

  connect(btReview, &QPushButton::clicked, this, &TLeftoverTakesDlg::ReviewClick);
  connect(lvTakes, &QListWidget::itemActivated, this, &TLeftoverTakesDlg::ReviewClick);
  connect(btDelete, &QPushButton::clicked, this, &TLeftoverTakesDlg::DeleteClick);
  connect(btLater, &QPushButton::clicked, this, &QDialog::reject);
  // Delete in the list asks about the selected take, as the button does.
  auto* DeleteKey = new QShortcut(QKeySequence::Delete, lvTakes);
  // WidgetShortcut makes the Delete key act only while the list has focus, not while a button has
  // it.
  DeleteKey->setContext(Qt::WidgetShortcut);
  connect(DeleteKey, &QShortcut::activated, this, &TLeftoverTakesDlg::DeleteClick);
  lvTakes->setFocus();
  resize(560, 280);
}

QString TLeftoverTakesDlg::Describe(const TLeftoverTake& ATake)
{
  // Length in whole tenths of a second, truncated: 529200 frames at 44100 Hz give 120 tenths,
  // shown as 0:12.0 with the language's decimal sign; a rate of zero shows 0:00.0.
  const int64_t Tenths = ATake.Rate > 0 ? ATake.Frames * 10 / ATake.Rate : 0;
  // Shown the language's way: its decimal sign and its date form.
  const QString Length = QStringLiteral("%1:%2%3%4")
                             .arg(Tenths / 600)
                             .arg(Tenths / 10 % 60, 2, 10, QLatin1Char('0'))
                             .arg(DecimalSeparator())
                             .arg(Tenths % 10);
  return TranslateText(QStringLiteral("Recorded %1, %2 long (%3)"))
      .arg(FormatDateTime(ATake.Recorded), Length, QFileInfo(ATake.Path).fileName());
}

void TLeftoverTakesDlg::ReviewClick()
{
  const QListWidgetItem* Item = lvTakes->currentItem();
  if (!Item)
    return;
  // Accepting closes the dialog, so Chosen is set only on this path.
  FChosen = Item->data(Qt::UserRole).toString();
  accept();
}

void TLeftoverTakesDlg::DeleteClick()
{
  const int Row = lvTakes->currentRow();
  if (Row < 0 || !FDelete)
    return;
  // The take is looked up by its path; FTakes itself still holds takes already deleted.
  const QString Path = lvTakes->item(Row)->data(Qt::UserRole).toString();
  for (const TLeftoverTake& Take : FTakes)
    if (Take.Path == Path && FDelete(Take)) {
      delete lvTakes->takeItem(Row);
      break;
    }
  // When the last take is gone the dialog closes as Later would, with Chosen left empty.
  if (lvTakes->count() == 0)
    reject();
}
