// The window-bound helpers: the real message box behind MyMessageBox, monitor DPI and scaling,
// centring a window that no screen shows, the popup below a button, the dialogs behind their
// seams, and the shared images.
#include "base/data_folders.h"
#include "base/localisation.h"
#include "base/message_box.h"
#include "support/visible_texts.h"
#include "ui_common/common_images.h"
#include "ui_common/file_dialogs.h"
#include "ui_common/message_box_ui.h"
#include "ui_common/popup_menu.h"
#include "ui_common/screen_utils.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Comparing std::string instead of QString lets a failing EXPECT_EQ print the two texts
// themselves.
std::string Str(const QString& AText)
{
  return AText.toStdString();
}

// Runs AAction on the first top-level widget of type T that shows up, from the event loop of
// whatever modal call is running.
template <class T> void WhenShown(std::function<void(T*)> AAction)
{
  // The timer has no parent and lives until it finds a match; a modal exec() runs its own event
  // loop, which still delivers these 10 ms timeouts while the call under test blocks.
  auto* Poll = new QTimer;
  Poll->setInterval(10);
  // AAction is captured by value because WhenShown returns long before the timer fires.
  QObject::connect(Poll, &QTimer::timeout, [Poll, AAction] {
    for (QWidget* Widget : QApplication::topLevelWidgets()) {
      auto* Found = qobject_cast<T*>(Widget);
      // A hidden widget of type T, such as one left over from an earlier case, is skipped.
      if (Found && Found->isVisible()) {
        // Stopping before AAction runs keeps the action to one call: clicking a button ends the
        // modal loop, and a later timeout must not act again.
        Poll->stop();
        Poll->deleteLater();
        AAction(Found);
        return;
      }
    }
  });
  Poll->start();
}

TEST(MessageBoxUi, FlagsChooseIconAndButtonsAndTheButtonGivesTheAnswer)
{
  // Saves the handler in place, restored at the end, and lets InstallUiHandlers put in the one
  // that shows a real box, so MyMessageBox below is answered by a click.
  const TMessageBoxHandler Previous = SetMessageBoxHandler({});
  InstallUiHandlers();
  // Each case gives the flags, the icon and buttons they must choose, the button clicked and the
  // value MyMessageBox must return. For example, MB_ICONWARNING | MB_OKCANCEL gives a warning with
  // Ok and Cancel, and clicking Cancel returns IDCANCEL; flags 0 give no icon and only Ok.
  const struct
  {
    int Flags;
    QMessageBox::Icon Icon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Press;
    int Answer;
  } Cases[] = {
      {MB_ICONERROR, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, IDOK},
      {MB_ICONWARNING | MB_OKCANCEL, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
       QMessageBox::Cancel, IDCANCEL},
      {MB_ICONQUESTION | MB_YESNO, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes, IDYES},
      {MB_ICONINFORMATION | MB_YESNO, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::No, IDNO},
      {0, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, IDOK},
  };
  for (const auto& Case : Cases) {
    // A failure names the flag value of the case it came from.
    SCOPED_TRACE(Case.Flags);
    EXPECT_EQ(MessageBoxIconForFlags(Case.Flags), Case.Icon);
    EXPECT_EQ(MessageBoxButtonsForFlags(Case.Flags), Case.Buttons);
    QMessageBox::Icon ShownIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons ShownButtons;
    QString ShownText, ShownTitle;
    bool Modal = false;
    // Queued before the call blocks: it records what the box shows, then clicks Case.Press, which
    // ends the modal call with that button's answer.
    WhenShown<QMessageBox>([&](QMessageBox* ABox) {
      ShownIcon = ABox->icon();
      ShownButtons = ABox->standardButtons();
      ShownText = ABox->text();
      ShownTitle = ABox->windowTitle();
      Modal = ABox->windowModality() == Qt::ApplicationModal;
      ABox->button(Case.Press)->click();
    });
    // Returns only after the click at the button press above, so the recorded values are set by
    // the time they are checked.
    EXPECT_EQ(MyMessageBox(QStringLiteral("Something <b>happened</b>"), QStringLiteral("Error"),
                           Case.Flags),
              Case.Answer);
    EXPECT_EQ(ShownIcon, Case.Icon);
    EXPECT_EQ(ShownButtons, Case.Buttons);
    // The markup reaches the box as given, tags included.
    EXPECT_EQ(Str(ShownText), "Something <b>happened</b>");
    EXPECT_EQ(Str(ShownTitle), "Error");
    EXPECT_TRUE(Modal);
  }
  SetMessageBoxHandler(Previous);
}

TEST(MessageBoxUi, MarkupIsShownAsTextAndAWholePageGoesToTheDetails)
{
  // 12 characters of opening tags, 3000 of text and 14 of closing tags make a 3026-character page,
  // well over the 2000-character limit checked for the shown text.
  const QString Page = QStringLiteral("<html><body>") + QString(3000, QLatin1Char('x')) +
                       QStringLiteral("</body></html>");
  Qt::TextFormat Format = Qt::AutoText;
  QString Shown, Details;
  WhenShown<QMessageBox>([&](QMessageBox* ABox) {
    Format = ABox->textFormat();
    Shown = ABox->text();
    Details = ABox->detailedText();
    ABox->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(ShowQtMessageBox(Page, QStringLiteral("Error"), MB_ICONERROR), IDOK);
  // Plain text means the tags are shown as characters and never rendered.
  EXPECT_EQ(Format, Qt::PlainText);
  EXPECT_LT(Shown.size(), 2000);
  EXPECT_TRUE(Shown.startsWith(QStringLiteral("<html><body>xxx")));
  // The full page, untouched, goes to the details, while the main text is a shortened start of it.
  EXPECT_EQ(Details, Page);
}

TEST(MessageBoxUi, AQuestionIsAskedInTheChosenLanguageWithItsPartsFilledIn)
{
  QTemporaryDir Folder;
  // Writes a "De" language into the temporary folder, and InitProgramFolder points the program
  // there, so the translation is read from it.
  ASSERT_TRUE(vexmo::test::InstallLanguage(Folder.path(), QStringLiteral("De")));
  InitProgramFolder(Folder.path());
  SetLanguageDir(QStringLiteral("De"));
  QString Shown, Title;
  QStringList Buttons;
  WhenShown<QMessageBox>([&](QMessageBox* ABox) {
    Shown = ABox->text();
    Title = ABox->windowTitle();
    for (QAbstractButton* Button : ABox->buttons())
      Buttons << Button->text();
    ABox->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ShowQtMessageBox(QStringLiteral("Delete the take 2026-12-13.take for good?"),
                             QStringLiteral("Error"), MB_YESNO | MB_ICONQUESTION),
            IDNO);
  // The file name inside the question survives translation in its place.
  EXPECT_EQ(Str(Shown), "Die Aufnahme 2026-12-13.take endgültig löschen?");
  EXPECT_EQ(Str(Title), "Fehler");
  // Sorted so the order the box lays its buttons out in does not matter; the ampersands mark the
  // keyboard mnemonics.
  Buttons.sort();
  EXPECT_EQ(Str(Buttons.join(QLatin1Char(' '))), "&Ja &Nein");
  // Language and program folder are process-wide, so both are put back before later tests run.
  SetLanguageDir(QStringLiteral("En"));
  InitProgramFolder();
}

TEST(MessageBoxUi, ABoxLiftsTheBusyCursorsWhileItIsUp)
{
  // Two override cursors are stacked, Busy below and Wait on top.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool LiftedWhileShown = false;
  WhenShown<QMessageBox>([&](QMessageBox* ABox) {
    // A null override cursor means the whole stack is lifted while the box is up, not just the top
    // entry.
    LiftedWhileShown = QApplication::overrideCursor() == nullptr;
    ABox->button(QMessageBox::Ok)->click();
  });
  ShowQtMessageBox(QStringLiteral("Busy"), QStringLiteral("Error"), MB_ICONERROR);
  EXPECT_TRUE(LiftedWhileShown);
  // After the box, both come back in their order, and each restoreOverrideCursor pops one until
  // none is left.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::restoreOverrideCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(MessageBoxUi, ABoxFromAWorkerIsShownLaterOnTheUIThread)
{
  const TMessageBoxHandler Previous = SetMessageBoxHandler({});
  // The same handler setup as the flags test; the previous handler is restored at the end.
  InstallUiHandlers();
  QString Shown;
  QThread* ShownOn = nullptr;
  WhenShown<QMessageBox>([&](QMessageBox* ABox) {
    Shown = ABox->text();
    ShownOn = QThread::currentThread();
    ABox->button(QMessageBox::Ok)->click();
  });
  int WorkerAnswer = 0;
  QThread* Worker = QThread::create([&] {
    WorkerAnswer =
        MyMessageBox(QStringLiteral("From a worker"), QStringLiteral("Error"), MB_ICONERROR);
  });
  Worker->start();
  // The worker is waited for before any event processing, so its call cannot have waited for the
  // box: it must come back on its own.
  Worker->wait();
  delete Worker;
  // -1 is the answer a worker gets at once, with no box shown yet.
  EXPECT_EQ(WorkerAnswer, -1);
  // The macro spins the event loop for up to 5000 ms; only then can the queued box appear and the
  // poll timer click it.
  QTRY_COMPARE_WITH_TIMEOUT(Shown, QStringLiteral("From a worker"), 5000);
  // The action ran in the box's own thread, which must be the application's main thread.
  EXPECT_EQ(ShownOn, QCoreApplication::instance()->thread());
  SetMessageBoxHandler(Previous);
}

class TDpi : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Both lambdas capture this and read Now and Dpi from it, so each test steers the clock and
    // the monitor's value through these fields.
    SetDpiClockForTesting([this] { return Now; });
    SetDpiReaderForTesting([this](QScreen*) {
      ++Reads;
      return Dpi;
    });
  }
  void TearDown() override
  {
    // Empty functions go to both hooks, so neither lambda, which refers to this fixture, outlives
    // it.
    SetDpiReaderForTesting({});
    SetDpiClockForTesting({});
  }
  // Milliseconds, as the 30-second cache test adds 30000.
  qint64 Now = 1000000;
  int Dpi = 144;
  // Counts how often the monitor is really asked, as opposed to answered from the cache.
  int Reads = 0;
};

TEST_F(TDpi, AMonitorIsReadOnceIn30Seconds)
{
  EXPECT_EQ(MonitorDpi(), 144);
  Dpi = 120;
  Now += 30000;
  // The cache still answers at exactly 30000 ms after the read; one more millisecond makes it read
  // again.
  EXPECT_EQ(MonitorDpi(), 144); // still within the 30 seconds
  EXPECT_EQ(Reads, 1);
  Now += 1;
  EXPECT_EQ(MonitorDpi(), 120);
  EXPECT_EQ(Reads, 2);
}

TEST_F(TDpi, SizesScaleWithRoundingToNearest)
{
  const struct
  {
    int Dpi;
    int Size;
    int Scaled;
  } Cases[] = {{96, 624, 624}, {144, 8, 12}, {144, 25, 38}, {144, -25, -38},
               {120, 30, 38},  {120, 2, 3},  {192, 0, 0}};
  for (const auto& Case : Cases) {
    Dpi = Case.Dpi;
    // Moving the clock a minute on forces a fresh read, so each case's Dpi is the one used.
    Now += 60000; // past the cache
    EXPECT_EQ(ScaleForDpi(Case.Size), Case.Scaled) << Case.Dpi << " dpi, " << Case.Size;
  }
}

TEST_F(TDpi, TheMainWindowsMonitorCounts)
{
  QWidget Window;
  // The reader must be handed this window's screen. The pointer to the local window is cleared
  // again before it goes out of scope.
  SetDpiMainWindow(&Window);
  QScreen* Seen = nullptr;
  SetDpiReaderForTesting([&](QScreen* AScreen) {
    Seen = AScreen;
    return 96;
  });
  MonitorDpi();
  EXPECT_EQ(Seen, Window.screen());
  SetDpiMainWindow(nullptr);
}

TEST(CenterIfOffScreen, OnlyAWindowThatNoScreenShowsMoves)
{
  const QRect Screen = QGuiApplication::primaryScreen()->geometry();
  QWidget Window;
  Window.setGeometry(Screen.x() + 10, Screen.y() + 20, 300, 200);
  CenterIfOffScreen(&Window);
  EXPECT_EQ(Window.pos(), QPoint(Screen.x() + 10, Screen.y() + 20));

  // Partly on the screen still counts as shown.
  Window.move(Screen.right() - 50, Screen.bottom() - 50);
  CenterIfOffScreen(&Window);
  EXPECT_EQ(Window.pos(), QPoint(Screen.right() - 50, Screen.bottom() - 50));

  Window.move(Screen.right() + 500, Screen.bottom() + 500);
  CenterIfOffScreen(&Window);
  // Entirely off every screen, it is centred on the primary screen. On a 1920x1080 screen at the
  // origin, for example, that is (810, 440).
  EXPECT_EQ(Window.pos(), QPoint(Screen.x() + (Screen.width() - 300) / 2,
                                 Screen.y() + (Screen.height() - 200) / 2));
}

TEST(PopupBelowButton, OpensBelowTheButtonAndIgnoresTheClosingClick)
{
  QWidget Window;
  Window.resize(300, 200);
  auto* Button = new QPushButton(QStringLiteral("Presets"), &Window);
  Button->setGeometry(20, 30, 80, 24);
  Window.show();
  // Waits until the window is really on screen, so mapToGlobal and the menu's position are real
  // ones.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QMenu Menu;
  Menu.addAction(QStringLiteral("Save"));
  int Shown = 0;
  QPoint ShownAt;
  QObject::connect(&Menu, &QMenu::aboutToShow, [&] {
    ++Shown;
    // Closes the menu from its own event loop, as a click elsewhere would.
    QTimer::singleShot(20, &Menu, [&] {
      ShownAt = Menu.pos();
      Menu.close();
    });
  });

  PopupBelowButton(Button, &Menu);
  EXPECT_EQ(Shown, 1);
  // PopupBelowButton blocks until the menu closes, so ShownAt is set here; the menu's top-left
  // sits at the button's bottom-left in screen coordinates.
  EXPECT_EQ(ShownAt, Button->mapToGlobal(QPoint(0, Button->height())));
  // The click that closed the menu reaches the button within moments: nothing opens.
  PopupBelowButton(Button, &Menu);
  // A call straight after the menu closed is ignored, as the click that closed it would otherwise
  // reopen it.
  EXPECT_EQ(Shown, 1);
  // After 150 ms the guard has lapsed and the menu opens again.
  QTest::qWait(150);
  PopupBelowButton(Button, &Menu);
  EXPECT_EQ(Shown, 2);
}

TEST(FileDialogs, TheRealFolderPickerChangesThePathOnlyWhenConfirmed)
{
  QTemporaryDir Root;
  ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("Chosen")));
  const QString Chosen = QDir(Root.path()).filePath(QStringLiteral("Chosen"));

  QString Path = Root.path();
  QString StartedIn;
  WhenShown<QFileDialog>([&](QFileDialog* ADialog) {
    StartedIn = ADialog->directory().absolutePath();
    ADialog->reject();
  });
  // Rejecting returns false and leaves Path as it was.
  EXPECT_FALSE(SelectFolder(Path));
  EXPECT_EQ(Str(Path), Str(Root.path()));
  // Compared as absolute paths, so differently written forms of the same folder match.
  EXPECT_EQ(Str(StartedIn), Str(QDir(Root.path()).absolutePath()));

  WhenShown<QFileDialog>([&](QFileDialog* ADialog) {
    EXPECT_EQ(ADialog->fileMode(), QFileDialog::Directory);
    ADialog->setDirectory(Chosen);
    static_cast<QDialog*>(ADialog)->accept();
  });
  EXPECT_TRUE(SelectFolder(Path));
  // Accepting after moving to Chosen returns true and writes that folder into Path.
  EXPECT_EQ(Str(QDir(Path).absolutePath()), Str(QDir(Chosen).absolutePath()));

  // A stand-in replaces the dialog, and removing it brings the dialog back.
  const TSelectFolderHandler Previous = SetSelectFolderHandler([](QString& APath) {
    APath = QStringLiteral("/somewhere");
    return true;
  });
  EXPECT_TRUE(SelectFolder(Path));
  EXPECT_EQ(Str(Path), "/somewhere");
  // Putting the previous handler back brings the real dialog back for later tests.
  SetSelectFolderHandler(Previous);
}

TEST(FileDialogs, TheFileDialogReportsAChosenFileAndNothingWhenCancelled)
{
  QTemporaryDir Root;
  const QString File = QDir(Root.path()).filePath(QStringLiteral("take.flac"));
  // Opening for writing creates the empty file, which is closed again when the temporary QFile
  // ends at the end of the statement.
  QFile(File).open(QIODevice::WriteOnly);
  QWidget Owner;
  Owner.show();

  QStringList Chosen;
  SelectOpenFile(&Owner, Root.path(), QStringLiteral("FLAC (*.flac)"),
                 [&](const QString& AFile) { Chosen << AFile; });
  // It returns at once, with the dialog open and modal to its owner.
  QFileDialog* Dialog = Owner.findChild<QFileDialog*>();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_EQ(Dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(Dialog->nameFilters(), QStringList{QStringLiteral("FLAC (*.flac)")});
  // Both are made absolute so the same folder written in different ways compares equal.
  EXPECT_EQ(QDir(Dialog->directory()).absolutePath(), QDir(Root.path()).absolutePath());
  Dialog->selectFile(File);
  static_cast<QDialog*>(Dialog)->accept();
  // The callback is called from the event loop, not within accept(), so the macro spins the loop
  // until it runs.
  QTRY_COMPARE_WITH_TIMEOUT(Chosen.size(), 1, 5000);
  // Canonical paths resolve links, so a temporary folder reached through a symbolic link still
  // matches.
  EXPECT_EQ(QFileInfo(Chosen[0]).canonicalFilePath(), QFileInfo(File).canonicalFilePath());

  SelectOpenFile(&Owner, Root.path(), QStringLiteral("FLAC (*.flac)"),
                 [&](const QString& AFile) { Chosen << AFile; });
  QTRY_VERIFY_WITH_TIMEOUT(Owner.findChild<QFileDialog*>() != nullptr, 5000);
  Owner.findChild<QFileDialog*>()->reject();
  // Gives any queued callback time to run, so its absence shows that cancelling reports nothing.
  QTest::qWait(50);
  EXPECT_EQ(Chosen.size(), 1);
}

TEST(CommonImages, EveryNameHasADrawing)
{
  for (const QString& Name : CommonImageNames()) {
    SCOPED_TRACE(Str(Name));
    const QIcon Icon = CommonImage(Name);
    ASSERT_FALSE(Icon.isNull());
    // Drawn, not blank, at the button size and at twice it.
    for (int Size : {30, 60}) {
      // Rendered at 30 and at 60 pixels square. The width check fails if the icon gives back a
      // smaller pixmap.
      const QImage Image = Icon.pixmap(Size, Size).toImage();
      ASSERT_EQ(Image.width(), Size);
      int Painted = 0;
      for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
          if (qAlpha(Image.pixel(X, Y)) > 128)
            ++Painted;
      // More than a twentieth must be painted: over 45 of 900 pixels at 30, and over 180 of 3600
      // at 60.
      EXPECT_GT(Painted, Size * Size / 20);
    }
  }
  // Leading spaces and capitals still find a drawing; an unknown name gives a null icon.
  EXPECT_FALSE(CommonImage(QStringLiteral("  RECORD BROADCAST")).isNull());
  EXPECT_TRUE(CommonImage(QStringLiteral("nothing")).isNull());
}

} // namespace

TEST(FileDialogs, MarkedFilesShowTheirMarkAndKeepTheirNames)
{
  QTemporaryDir Root;
  const QString Sent = QDir(Root.path()).filePath(QStringLiteral("sent.flac"));
  const QString Fresh = QDir(Root.path()).filePath(QStringLiteral("fresh.flac"));
  QFile(Sent).open(QIODevice::WriteOnly);
  QFile(Fresh).open(QIODevice::WriteOnly);
  QWidget Owner;
  Owner.show();
  SelectOpenFile(
      &Owner, Root.path(), QStringLiteral("FLAC (*.flac)"), [](const QString&) {},
      TFileMarks{{Sent}, QStringLiteral("already sent")});
  QFileDialog* Dialog = Owner.findChild<QFileDialog*>();
  ASSERT_NE(Dialog, nullptr);
  QAbstractProxyModel* Model = Dialog->proxyModel();
  ASSERT_NE(Model, nullptr);
  auto* Files = qobject_cast<QFileSystemModel*>(Model->sourceModel());
  ASSERT_NE(Files, nullptr);
  // QFileSystemModel fills its rows from a background thread, so the indexes become valid only
  // after some turns of the event loop.
  QTRY_VERIFY_WITH_TIMEOUT(Files->index(Sent).isValid() && Files->index(Fresh).isValid(), 5000);
  const QModelIndex SentRow = Model->mapFromSource(Files->index(Sent));
  const QModelIndex FreshRow = Model->mapFromSource(Files->index(Fresh));
  // The name stays the file's (the dialog copies it into its line edit); the mark is beside it.
  EXPECT_EQ(Str(SentRow.data().toString()), "sent.flac");
  // The mark takes the place of column 2's text for a marked file only.
  EXPECT_EQ(Str(SentRow.siblingAtColumn(2).data().toString()), "already sent");
  // The accessible text joins name and mark, so a screen reader hears both.
  EXPECT_EQ(Str(SentRow.data(Qt::AccessibleTextRole).toString()), "sent.flac (already sent)");
  EXPECT_NE(Str(FreshRow.siblingAtColumn(2).data().toString()), "already sent");
  EXPECT_FALSE(FreshRow.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("sent")));
  Dialog->reject();
}
