// The takes an earlier run left unused, when there are several: a list (when each was recorded,
// how long it is, its file), from which one is taken to review or deleted after asking. Closing
// the list keeps them all for the next start.
#pragma once

#include "recorder/take_file.h"

#include <QDialog>
#include <QList>
#include <functional>

class QListWidget;
class QPushButton;

class TLeftoverTakesDlg : public QDialog
{
  Q_OBJECT

public:
  // ADelete asks about a take and deletes it; it returns whether the take went.
  using TDeleteFn = std::function<bool(const TLeftoverTake&)>;
  TLeftoverTakesDlg(const QList<TLeftoverTake>& ATakes, TDeleteFn ADelete,
                    QWidget* AParent = nullptr);

  // After exec: the take chosen to review, empty when none was.
  QString Chosen() const { return FChosen; }
  // One line of the list: "Recorded <date and time>, 0:12.3 long (file name)".
  static QString Describe(const TLeftoverTake& ATake);

  QListWidget* lvTakes;
  QPushButton* btReview;
  QPushButton* btDelete;
  QPushButton* btLater;

private:
  void ReviewClick();
  void DeleteClick();

  QList<TLeftoverTake> FTakes;
  TDeleteFn FDelete;
  QString FChosen;
};
