// The value controls of the DSP windows on real widgets (offscreen platform): number formats,
// rounding, notifications, keystroke filtering, stepping, and what assistive technology reads.
#include "base/data_folders.h"
#include "base/localisation.h"
#include "dsp_ui/dpi_units.h"
#include "dsp_ui/float_edit.h"
#include "dsp_ui/kel_track_bar.h"
#include "dsp_ui/l_bar.h"
#include "dsp_ui/value_control_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

// Readable failure messages for texts.
static void PrintTo(const QString& AText, std::ostream* AStream)
{
  *AStream << '"' << AText.toStdString() << '"';
}

namespace {

// Each test runs with the default locale pinned to US English and the value-control accessibility
// installed, then gets the old locale back, so tests that change the default locale do not leak it
// into the next test.
class ValueControlsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Saved before the override so that TearDown can put it back even when a test has set another
    // default, as LBarLabelUsesTheLanguagesDecimalSeparator does with German.
    FOldLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // AccessibleOf casts the interface Qt returns to TValueControlAccessible, and that cast only
    // succeeds for controls that get their interfaces from this installation, so it runs before
    // any widget in a test asks for one.
    InstallValueControlAccessibility();
  }
  void TearDown() override { QLocale::setDefault(FOldLocale); }

  // A shown, active window, so that focus moves as it does for a user.
  void ShowActive(QWidget& AWindow)
  {
    AWindow.show();
    AWindow.activateWindow();
    // A failing ASSERT inside this void helper returns from the helper only; the calling test goes
    // on with a window that may not be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&AWindow));
  }

  // Sends one synthetic wheel event to the middle of the widget; ADelta is the vertical angle
  // delta, where 120 is one notch and 60 is half of one.
  static void Wheel(QWidget* AWidget, int ADelta)
  {
    const QPointF pos(AWidget->width() / 2.0, AWidget->height() / 2.0);
    // The pixel delta is empty, so only the angle delta carries the turn; there are no buttons or
    // modifiers, and the scroll direction is not inverted.
    QWheelEvent event(pos, AWidget->mapToGlobal(pos), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event is delivered synchronously, so a caller can check the text right after this
    // returns.
    QApplication::sendEvent(AWidget, &event);
  }

  QLocale FOldLocale;
};

// A TLBar set up the way the compressor and gain windows do it.
std::unique_ptr<TLBar> MakeBar(QWidget* AParent, int APrec, float AMin, float AMax,
                               const QString& AUnit, bool AShowSign = false)
{
  // The bar is built inside BeginLoading/EndLoading, so that the label is drawn from the finished
  // settings at EndLoading rather than left from a step in between.
  auto bar = std::make_unique<TLBar>(AParent);
  bar->BeginLoading();
  bar->SetLabelSpacing(0);
  // Prec is set before the ends because SetPrec rescales ends that are already set; in this order
  // each end is scaled once, by 10^Prec, into whole slider positions, e.g. Prec 1 with 1..20 gives
  // 10..200.
  bar->SetPrec(APrec);
  bar->SetMinValue(AMin);
  bar->SetMaxValue(AMax);
  bar->Set_unit(AUnit);
  bar->SetShowSign(AShowSign);
  bar->SetValue(AMin);
  bar->EndLoading();
  return bar;
}

// ---------------------------------------------------------------------------------------------
// TLBar

TEST_F(ValueControlsTest, LBarRangeAndLabelFollowPrecisionUnitAndSign)
{
  // Position is the whole-number slider position, ExpectedMin/Max the range after scaling by
  // 10^Prec, and Label and Value what the bar then shows and returns; e.g. the first row, Prec 1
  // over 1..20, gives 10..200, and position 15 gives 1.5 with the label "1.5 ", whose trailing
  // space is the empty unit.
  struct Case
  {
    int Prec;
    float Min, Max;
    const char* Unit;
    bool ShowSign;
    int Position;
    int ExpectedMin, ExpectedMax;
    const char* Label;
    double Value;
  };
  // With ShowSign, zero and positive values get a "+" ("+0 dB") and negatives keep their "-"; with
  // Prec 2 the range 0..1 becomes 0..100, and position 5 reads "+0.05 x".
  const Case cases[] = {
      {1, 1, 20, "", false, 15, 10, 200, "1.5 ", 1.5},
      {0, -30, 30, "dB", true, 0, -30, 30, "+0 dB", 0},
      {0, -30, 30, "dB", true, -3, -30, 30, "-3 dB", -3},
      {0, -30, 30, "dB", false, 30, -30, 30, "30 dB", 30},
      {0, 1, 2000, "ms", false, 200, 1, 2000, "200 ms", 200},
      {2, 0, 1, "x", true, 5, 0, 100, "+0.05 x", 0.05f},
      {1, 1, 20, "", false, 13, 10, 200, "1.3 ", 1.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    auto bar = MakeBar(nullptr, c.Prec, c.Min, c.Max, c.Unit, c.ShowSign);
    EXPECT_EQ(bar->Min(), c.ExpectedMin);
    EXPECT_EQ(bar->Max(), c.ExpectedMax);
    bar->SetPosition(c.Position);
    EXPECT_EQ(bar->Label2()->text(), QString::fromUtf8(c.Label));
    // The expected double is narrowed to float before the comparison, so the 0.05f and 1.3f rows
    // match the bar's single-precision result.
    EXPECT_EQ(bar->Value(), static_cast<float>(c.Value));
  }
}

TEST_F(ValueControlsTest, LBarValueIsSinglePrecision)
{
  // The compressor writes the ratio as the float it holds: 1.3 is 1.29999995231628.
  auto bar = MakeBar(nullptr, 1, 1, 20, "");
  bar->SetPosition(13);
  // Printing the float widened to double at 15 significant digits shows its own rounding; a double
  // 1.3 would print as "1.3".
  EXPECT_EQ(QString::asprintf("%.15g", double(bar->Value())), "1.29999995231628");
}

// A program folder whose chosen language writes a decimal comma, for as long as it lives.
class TCommaLanguage
{
public:
  // Points the program folder at a temporary folder, writes Lang/De/lang.ini with a comma
  // separator into it and selects De; bars and edits made while the object lives pick up the
  // comma.
  TCommaLanguage()
  {
    InitProgramFolder(FDir.path());
    // mkpath creates both Lang and Lang/De in one call.
    QDir(FDir.path()).mkpath(QStringLiteral("Lang/De"));
    QFile File(FDir.filePath(QStringLiteral("Lang/De/lang.ini")));
    // The file is written only when it opens; its one section holds the one key.
    if (File.open(QIODevice::WriteOnly))
      File.write("[Language]\nDecimalSeparator=,\n");
    File.close();
    SetLanguageDir(QStringLiteral("De"));
  }
  // Selects En again first, then resets the program folder to its default; FDir is destroyed after
  // the body, so the temporary folder goes away last.
  ~TCommaLanguage()
  {
    SetLanguageDir(QStringLiteral("En"));
    InitProgramFolder();
  }

private:
  QTemporaryDir FDir;
};

TEST_F(ValueControlsTest, LBarLabelUsesTheLanguagesDecimalSeparator)
{
  // The desktop's locale alone does not decide it.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Under the German default locale but still with the En language, the label keeps the point:
  // position 25 at Prec 1 is 2.5, shown as "2.5 ".
  auto English = MakeBar(nullptr, 1, 1, 20, "");
  English->SetPosition(25);
  EXPECT_EQ(English->Label2()->text(), "2.5 ");
  const TCommaLanguage German;
  // Only bars made after TCommaLanguage exists show the comma; German lives to the end of the
  // test, so it is gone before TearDown restores the locale.
  auto bar = MakeBar(nullptr, 1, 1, 20, "");
  bar->SetPosition(25);
  EXPECT_EQ(bar->Label2()->text(), "2,5 ");
}

// Both ends are multiplied by 10^Prec and rounded to the nearest whole number, with exact halves
// going to the even neighbour: 0.25×10 = 2.5 gives 2, 0.75×10 = 7.5 gives 8, -1.5 gives -2, and
// 0.26×10 = 2.6 gives 3.
TEST_F(ValueControlsTest, LBarRoundsPositionsTiesToEven)
{
  struct Case
  {
    int Prec;
    float Min, Max;
    int ExpectedMin, ExpectedMax;
  };
  const Case ranges[] = {
      {1, 0.25f, 0.75f, 2, 8}, // 2.5 -> 2, 7.5 -> 8
      {0, -2.5f, 2.5f, -2, 2}, // halves go to the even neighbour, both signs
      {0, -1.5f, 3.5f, -2, 4},
      {1, 0.26f, 0.74f, 3, 7}, // not a tie: nearest
  };
  for (const Case& c : ranges) {
    // Each row has a different ExpectedMin, so it is enough to tell a failing row apart.
    SCOPED_TRACE(c.ExpectedMin);
    auto bar = MakeBar(nullptr, c.Prec, c.Min, c.Max, "");
    EXPECT_EQ(bar->Min(), c.ExpectedMin);
    EXPECT_EQ(bar->Max(), c.ExpectedMax);
  }

  auto bar = MakeBar(nullptr, 0, -10, 10, "dB");
  // SetValue rounds the same way: 0.5 gives 0, 1.5 and 2.5 give 2, 3.5 gives 4, and non-ties go to
  // the nearest, so 4.4 gives 4 and 4.6 gives 5.
  const std::pair<float, int> values[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4},
                                          {0.5f, 0}, {1.5f, 2}, {4.4f, 4},   {4.6f, 5}};
  for (const auto& [value, position] : values) {
    bar->SetValue(value);
    EXPECT_EQ(bar->Position(), position) << value;
  }

  // RoundHalfEven saturates: a number far above the int range gives INT_MAX, one far below gives
  // INT_MIN, and NaN gives 0.
  EXPECT_EQ(RoundHalfEven(1e12), INT_MAX);
  EXPECT_EQ(RoundHalfEven(-1e12), INT_MIN);
  EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
}

// SetValue always fires OnValueChange once; when the position moves it fires it a second time and
// also fires one OnChange, which is why changes is expected to be one less than notifications.
TEST_F(ValueControlsTest, LBarValueSetterNotifiesOnceOrTwice)
{
  struct Case
  {
    const char* What;
    int StartPosition;
    float Assigned;
    int Notifications;
    float Value;
    int Position;
    const char* Label;
  };
  // 0.4 rounds to position 0, where the bar already is, so it is one notification; -100 from
  // position 0 is clamped to -30 and moves the bar, so it is two; 100 at position 30 is clamped to
  // 30 without a move, so it is one and Value is 30, not 100.
  const Case cases[] = {
      // Position unchanged: Value keeps the exact number and the label is not redrawn.
      {"same position", 0, 0.4f, 1, 0.4f, 0, "0 dB"},
      {"moved", 0, 5, 2, 5, 5, "5 dB"},
      {"below the range", 0, -100, 2, -30, -30, "-30 dB"},
      {"above the range", 0, 100, 2, 30, 30, "30 dB"},
      // Already at the upper end: the number is still held to the range.
      {"above, at the end", 30, 100, 1, 30, 30, "30 dB"},
      {"below, at the end", -30, -31, 1, -30, -30, "-30 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto bar = MakeBar(nullptr, 0, -30, 30, "dB");
    // The start position is set before the handlers are attached, so its own notifications are not
    // counted.
    bar->SetPosition(c.StartPosition);
    int notifications = 0;
    int changes = 0;
    // The handler checks that the sender is the bar itself.
    bar->SetOnValueChange([&](QObject* ASender) {
      EXPECT_EQ(ASender, bar.get());
      ++notifications;
    });
    bar->SetOnChange([&](QObject*) { ++changes; });
    bar->SetValue(c.Assigned);
    EXPECT_EQ(notifications, c.Notifications);
    EXPECT_EQ(changes, c.Notifications - 1);
    EXPECT_EQ(bar->Value(), c.Value);
    EXPECT_EQ(bar->Position(), c.Position);
    EXPECT_EQ(bar->Label2()->text(), c.Label);
  }
}

TEST_F(ValueControlsTest, LBarRefreshesLabelBeforeTheSliderChangeNotification)
{
  auto bar = MakeBar(nullptr, 1, 1, 20, "");
  QString labelSeen;
  float valueSeen = 0;
  // Inside OnChange the label and Value are already updated: position 42 at Prec 1 shows "4.2 "
  // and 4.2f.
  bar->SetOnChange([&](QObject*) {
    labelSeen = bar->Label2()->text();
    valueSeen = bar->Value();
  });
  bar->SetPosition(42);
  EXPECT_EQ(labelSeen, "4.2 ");
  EXPECT_EQ(valueSeen, 4.2f);
}

TEST_F(ValueControlsTest, LBarRangeChangesClampThePosition)
{
  auto bar = MakeBar(nullptr, 0, 0, 10, "dB");
  bar->SetPosition(8);
  int notifications = 0;
  bar->SetOnValueChange([&](QObject*) { ++notifications; });
  // Position 8 does not fit under the new Max of 5, so it is set to 5; Value follows as 5.0f, and
  // OnValueChange fires exactly once.
  bar->SetMaxValue(5); // position clamped: label refresh
  EXPECT_EQ(bar->Position(), 5);
  EXPECT_EQ(bar->Value(), 5.0f);
  EXPECT_EQ(bar->Label2()->text(), "5 dB");
  EXPECT_EQ(notifications, 1);
  // Min 20 is above Max 5, so Max is raised to 20 and the position and Value go with it.
  bar->SetMinValue(20); // a Min above Max raises Max
  EXPECT_EQ(bar->Min(), 20);
  EXPECT_EQ(bar->Max(), 20);
  EXPECT_EQ(bar->Value(), 20.0f);
  bar->SetMaxValue(-5); // a Max below Min lowers Min
  EXPECT_EQ(bar->Min(), -5);
  EXPECT_EQ(bar->Max(), -5);
  EXPECT_EQ(bar->Position(), -5);

  // Prec rescales both ends: Max first, then Min.
  auto ratio = MakeBar(nullptr, 0, 1, 20, "");
  EXPECT_EQ(ratio->_mult(), 1);
  // Going from Prec 0 to 2 turns the multiplier from 1 into 100, so the ends 1..20 become
  // 100..2000.
  ratio->SetPrec(2);
  EXPECT_EQ(ratio->_mult(), 100);
  EXPECT_EQ(ratio->Min(), 100);
  EXPECT_EQ(ratio->Max(), 2000);
}

TEST_F(ValueControlsTest, LBarBeforePrecShowsTheIntegerMaximum)
{
  // Before SetPrec the multiplier is 0; Value and the label then show the slider's maximum of 10
  // while Position stays 0.
  TLBar bar;
  EXPECT_EQ(bar._mult(), 0);
  EXPECT_EQ(bar.Value(), 10.0f); // slider default range 0..10
  EXPECT_EQ(bar.Label1()->text(), "Caption");
  EXPECT_EQ(bar.Label2()->text(), "10 ");
  // The defaults are a line step of 1, a page step of 2, no ticks and no sign.
  EXPECT_EQ(bar.LineSize(), 1);
  EXPECT_EQ(bar.PageSize(), 2);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.tickPosition(), QSlider::NoTicks);
  EXPECT_FALSE(bar.ShowSign());
}

TEST_F(ValueControlsTest, LBarEndLoadingRefreshesAStaleLabel)
{
  // Value assigned at the current position leaves the label; the end of loading fixes it.
  auto bar = std::make_unique<TLBar>();
  bar->BeginLoading();
  bar->SetPrec(0);
  bar->SetMinValue(-30);
  bar->SetMaxValue(30);
  bar->Set_unit("dB");
  // Position is 0 from construction and 0 maps to position 0, so nothing moves and the label keeps
  // its default "10 ".
  bar->SetValue(0);
  EXPECT_EQ(bar->Label2()->text(), "10 ");
  bar->EndLoading();
  // EndLoading clears the loading flag and redraws the label from the current value and unit.
  EXPECT_FALSE(bar->Loading());
  EXPECT_EQ(bar->Label2()->text(), "0 dB");
}

TEST_F(ValueControlsTest, LBarArrowAndPageKeysStepByLineAndPageSize)
{
  auto bar = MakeBar(nullptr, 1, 1, 20, "");
  bar->SetValue(5);
  // At Prec 1 one line step is 0.1: Right from 5.0 gives 5.1, then two Lefts give 4.9, which is
  // position 49.
  QTest::keyClick(bar.get(), Qt::Key_Right);
  EXPECT_EQ(bar->Value(), 5.1f);
  QTest::keyClick(bar.get(), Qt::Key_Left);
  QTest::keyClick(bar.get(), Qt::Key_Left);
  EXPECT_EQ(bar->Value(), 4.9f);
  // PageUp adds the page size of 2 positions: 49 becomes 51.
  QTest::keyClick(bar.get(), Qt::Key_PageUp);
  EXPECT_EQ(bar->Position(), 51);

  auto gain = MakeBar(nullptr, 0, -30, 30, "dB");
  gain->SetValue(0);
  QTest::keyClick(gain.get(), Qt::Key_Right);
  // At Prec 0 one Right from position 0 is position 1, shown as "1 dB".
  EXPECT_EQ(gain->Label2()->text(), "1 dB");
}

TEST_F(ValueControlsTest, VerticalTrackBarHasItsMinimumAtTheTop)
{
  // The equalizer shows gain g at position -g: Up raises the gain.
  TKelTrackBar bar;
  bar.SetOrientation(Qt::Vertical);
  bar.SetMin(-10);
  bar.SetMax(10);
  bar.SetPageSize(1);
  // Starting from position 0 with the minimum at the top, Up lowers the position to -1, and two
  // PageDowns of page size 1 take it to 1.
  QTest::keyClick(&bar, Qt::Key_Up);
  EXPECT_EQ(bar.Position(), -1);
  QTest::keyClick(&bar, Qt::Key_PageDown);
  QTest::keyClick(&bar, Qt::Key_PageDown);
  EXPECT_EQ(bar.Position(), 1);
  EXPECT_TRUE(bar.invertedAppearance());
}

TEST_F(ValueControlsTest, LBarLabelsSitBesideTheSliderInItsParent)
{
  QWidget window;
  window.resize(353, 187);
  // Both labels are made children of the window, beside the slider, not children of the slider
  // itself.
  auto bar = MakeBar(&window, 0, -30, 0, "dB");
  bar->setGeometry(64, 36, 220, 20);
  bar->SetCaption("Threshold");
  ShowActive(window);

  QLabel* caption = bar->Label1();
  QLabel* value = bar->Label2();
  EXPECT_EQ(caption->parentWidget(), &window);
  EXPECT_EQ(value->parentWidget(), &window);
  EXPECT_TRUE(caption->isVisible());
  EXPECT_TRUE(value->isVisible());
  EXPECT_EQ(caption->geometry().right() + 1, 64);
  EXPECT_EQ(value->x(), 64 + 220);
  // The labels are centred on the slider's middle and raised by 2 pixels at 96 dpi: bar top 36
  // plus half its height of 20 gives 46, less half the label height and the scaled 2.
  const int top = 36 + 20 / 2 - caption->height() / 2 - ScaleFrom96Dpi(bar.get(), 2);
  EXPECT_EQ(caption->y(), top);
  EXPECT_EQ(value->y(), top);

  // A longer caption grows to the left; spacing and moves are followed.
  bar->SetCaption("A much longer caption");
  EXPECT_EQ(caption->geometry().right() + 1, 64);
  bar->SetLabelSpacing(6);
  const int spacing = ScaleFrom96Dpi(bar.get(), 6);
  // The spacing, scaled from 96 dpi, opens a gap on both sides: the caption ends at 64 - spacing,
  // and the value label starts at 284 + spacing.
  EXPECT_EQ(caption->geometry().right() + 1, 64 - spacing);
  EXPECT_EQ(value->x(), 64 + 220 + spacing);
  bar->move(80, 60);
  // After the move the value label sits at 80 + 220 + spacing = 300 + spacing.
  EXPECT_EQ(value->x(), 80 + 220 + spacing);
  EXPECT_EQ(value->y(), 60 + 20 / 2 - caption->height() / 2 - ScaleFrom96Dpi(bar.get(), 2));

  // Hiding the slider hides its labels, and showing it brings them back.
  bar->hide();
  EXPECT_FALSE(caption->isVisible());
  bar->show();
  EXPECT_TRUE(value->isVisible());

  // The slider owns its labels.
  QPointer<QLabel> guard1 = caption;
  QPointer<QLabel> guard2 = value;
  // Destroying the slider destroys both labels, even though their parent is the window.
  bar.reset();
  EXPECT_TRUE(guard1.isNull());
  EXPECT_TRUE(guard2.isNull());
}

TEST_F(ValueControlsTest, LBarLabelsMoveWhenTheSliderGetsAParent)
{
  QWidget window;
  auto* bar = new TLBar; // parent destroys it: no double delete of the labels
  // Giving the slider a parent after construction moves both labels into that parent as well.
  bar->setParent(&window);
  EXPECT_EQ(bar->Label1()->parentWidget(), &window);
  EXPECT_EQ(bar->Label2()->parentWidget(), &window);
  ShowActive(window);
  EXPECT_TRUE(bar->Label1()->isVisible());
}

TEST_F(ValueControlsTest, TBarReportsMouseActivityAfterItsOwnHandling)
{
  QWidget window;
  TTBar bar(&window);
  bar.setGeometry(10, 10, 200, 24);
  ShowActive(window);

  QStringList log;
  bar.SetOnMouseDown(
      [&](QObject* ASender, Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, int AX, int AY) {
        EXPECT_EQ(ASender, &bar);
        EXPECT_EQ(AShift, Qt::NoModifier);
        log << QString("down %1 %2 %3").arg(AButton == Qt::LeftButton).arg(AX).arg(AY);
      });
  bar.SetOnMouseUp([&](QObject*, Qt::MouseButton AButton, Qt::KeyboardModifiers, int AX, int AY) {
    log << QString("up %1 %2 %3").arg(AButton == Qt::LeftButton).arg(AX).arg(AY);
  });
  // A right press and release produce only the "right" entry, without any down or up entries.
  bar.SetOnMouseRight([&](QObject*) { log << "right"; });
  bar.SetOnMouseMove([&](QObject*, Qt::KeyboardModifiers AShift, int AX, int AY) {
    EXPECT_EQ(AShift, Qt::NoModifier);
    log << QString("move %1 %2").arg(AX).arg(AY);
  });

  QTest::mousePress(&bar, Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 12));
  QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(151, 12));
  QTest::mousePress(&bar, Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
  QTest::mouseRelease(&bar, Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
  // A move with no button held, sent straight to the bar, still reaches the move callback, at
  // 33,7.
  QMouseEvent move(QEvent::MouseMove, QPointF(33, 7), bar.mapToGlobal(QPointF(33, 7)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&bar, &move);

  EXPECT_EQ(log, QStringList({"down 1 150 12", "up 1 151 12", "right", "move 33 7"}));
  // Position 0 is where a new TTBar starts; after the press at x 150 of the 200-pixel bar the
  // slider has moved, so the press was handled by the slider before the callback ran.
  EXPECT_GT(bar.Position(), 0); // the slider handled the press first
}

// ---------------------------------------------------------------------------------------------
// Accessibility

TValueControlAccessible* AccessibleOf(QWidget* AWidget)
{
  // The dynamic_cast yields null when the interface is not a TValueControlAccessible, which the
  // tests catch with ASSERT_NE.
  return dynamic_cast<TValueControlAccessible*>(QAccessible::queryAccessibleInterface(AWidget));
}

TEST_F(ValueControlsTest, AccessibleNameComesFromTheLabelOrTheProperty)
{
  QWidget window;
  auto* label = new QLabel("&Band 1", &window);
  auto* buddyLabel = new QLabel("Buddy &level", &window);
  TKelTrackBar named(&window);
  TKelTrackBar labelled(&window);
  TKelTrackBar buddied(&window);
  TKelTrackBar nameless(&window);

  // A set name is used only while no label is associated; an associated label, or a label whose
  // buddy the bar is, names the bar with its mnemonic "&" dropped, and a bar with neither has an
  // empty name.
  named.SetAccessibleName("1K hertz");
  labelled.SetAccessibleName("ignored while a label is associated");
  labelled.SetAssociateLabel(label);
  buddyLabel->setBuddy(&buddied);

  QAccessibleInterface* iface = AccessibleOf(&named);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name), "1K hertz");
  ASSERT_NE(AccessibleOf(&labelled), nullptr);
  EXPECT_EQ(AccessibleOf(&labelled)->text(QAccessible::Name), "Band 1");
  // SetAssociateLabel also makes the label's buddy the bar.
  EXPECT_EQ(label->buddy(), &labelled);
  EXPECT_EQ(AccessibleOf(&buddied)->text(QAccessible::Name), "Buddy level");
  EXPECT_EQ(AccessibleOf(&nameless)->text(QAccessible::Name), "");

  // The name follows the label, and falls back to the property when the label goes.
  label->setText("Band 2");
  // The name is read from the label each time, so a new label text shows at once; once the label
  // is deleted the set name comes back.
  EXPECT_EQ(AccessibleOf(&labelled)->text(QAccessible::Name), "Band 2");
  delete label;
  EXPECT_EQ(AccessibleOf(&labelled)->text(QAccessible::Name),
            "ignored while a label is associated");
}

TEST_F(ValueControlsTest, AccessibleDescriptionValueRoleAndRange)
{
  TKelTrackBar bar;
  bar.SetMin(-10);
  bar.SetMax(10);
  bar.SetPosition(-6);
  bar.SetAccessibleDescription("Equalizer band gain");

  QAccessibleInterface* iface = AccessibleOf(&bar);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Slider);
  EXPECT_EQ(iface->text(QAccessible::Description), "Equalizer band gain");
  // By default the value text is the position as a whole number.
  EXPECT_EQ(iface->text(QAccessible::Value), "-6");

  // The equalizer reads its gain as the negated position.
  bar.SetOnGetAccessibleValue([&](QObject* ASender, QString& AValue) {
    EXPECT_EQ(ASender, &bar);
    EXPECT_EQ(AValue, QString::number(bar.Position()));
    AValue = QString::number(-bar.Position());
  });
  EXPECT_EQ(iface->text(QAccessible::Value), "6");
  bar.SetPosition(3);
  EXPECT_EQ(iface->text(QAccessible::Value), "-3");

  QAccessibleValueInterface* value = iface->valueInterface();
  ASSERT_NE(value, nullptr);
  // The value interface works on raw positions without a scale: current 3, range -10..10 and step
  // 1, and setting 7 sets position 7.
  EXPECT_EQ(value->currentValue().toInt(), 3);
  EXPECT_EQ(value->minimumValue().toInt(), -10);
  EXPECT_EQ(value->maximumValue().toInt(), 10);
  EXPECT_EQ(value->minimumStepSize().toInt(), 1);
  value->setCurrentValue(7);
  EXPECT_EQ(bar.Position(), 7);

  // In the units the user sees, lowest first: a band (position -g is gain g) and a slider of
  // tenths (a ratio).
  bar.SetAccessibleValueScale(-1);
  // With scale -1 the current value is 7 × -1 = -7; the scaled ends 10 and -10 are reported lowest
  // first, and setting 4.0 sets position -4.
  EXPECT_EQ(value->currentValue().toDouble(), -7.0);
  EXPECT_EQ(value->minimumValue().toDouble(), -10.0);
  EXPECT_EQ(value->maximumValue().toDouble(), 10.0);
  value->setCurrentValue(4.0);
  EXPECT_EQ(bar.Position(), -4);
  TLBar ratio;
  ratio.SetPrec(1);
  ratio.SetMinValue(1);
  ratio.SetMaxValue(20);
  ratio.SetValue(5);
  // For a TLBar the interface speaks in the bar's own units: Prec 1 over 1..20 at 5 gives 5, 1, 20
  // and a step of 0.1, and setting 2.5 sets position 25.
  QAccessibleValueInterface* ratioValue = AccessibleOf(&ratio)->valueInterface();
  ASSERT_NE(ratioValue, nullptr);
  EXPECT_EQ(ratioValue->currentValue().toDouble(), 5.0);
  EXPECT_EQ(ratioValue->minimumValue().toDouble(), 1.0);
  EXPECT_EQ(ratioValue->maximumValue().toDouble(), 20.0);
  EXPECT_DOUBLE_EQ(ratioValue->minimumStepSize().toDouble(), 0.1);
  ratioValue->setCurrentValue(2.5);
  EXPECT_EQ(ratio.Position(), 25);
}

// The handle's rectangle, as the style places it.
class TProbeTrackBar : public TKelTrackBar
{
public:
  // Asks the current style where it places the handle, using the same slider options the widget
  // paints with.
  QRect Handle()
  {
    QStyleOptionSlider Option;
    initStyleOption(&Option);
    return style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderHandle, this);
  }
};

TEST_F(ValueControlsTest, AVerticalSlidersFillRunsFromTheBottomToTheHandle)
{
  TProbeTrackBar bar;
  bar.SetOrientation(Qt::Vertical);
  bar.SetMin(-10);
  bar.SetMax(10);
  bar.setTickPosition(QSlider::NoTicks);
  bar.resize(30, 200);
  // Gains +8 (handle high up) and 0 (handle in the middle).
  for (int position : {-8, 0}) {
    SCOPED_TRACE(position);
    bar.SetPosition(position);
    // The widget is painted into an image, and the column through the handle's centre is scanned
    // from top to bottom.
    const QImage image = bar.grab().toImage();
    const QRect handle = bar.Handle();
    ASSERT_TRUE(handle.isValid());
    const int x = handle.center().x();
    int above = 0;
    int below = 0;
    for (int y = 0; y < image.height(); ++y) {
      // Grey pixels (saturation below 80), such as background and groove, are skipped; only
      // coloured fill counts.
      if (QColor(image.pixel(x, y)).hsvSaturation() < 80)
        continue;
      if (y < handle.top())
        ++above;
      else if (y > handle.bottom())
        ++below;
    }
    EXPECT_EQ(above, 0);
    // More than half of the rows below the handle must be coloured: with an image height of 200
    // and a handle bottom of 150, that means more than 25.
    EXPECT_GT(below, (image.height() - handle.bottom()) / 2);
  }
}

TEST_F(ValueControlsTest, AccessibleRectIsTheSliderOnScreen)
{
  QWidget window;
  window.move(100, 50);
  window.resize(300, 200);
  TKelTrackBar bar(&window);
  bar.setGeometry(20, 34, 20, 90);
  ShowActive(window);

  QAccessibleInterface* iface = AccessibleOf(&bar);
  ASSERT_NE(iface, nullptr);
  // The rectangle is in screen coordinates: mapToGlobal takes in the window's place and frame, and
  // the size is the bar's own 20×90.
  EXPECT_EQ(iface->rect(), QRect(bar.mapToGlobal(QPoint(0, 0)), QSize(20, 90)));
  EXPECT_EQ(iface->rect().size(), QSize(20, 90));
}

TEST_F(ValueControlsTest, LBarIsAnAccessibleSliderNamedByItsCaption)
{
  auto bar = MakeBar(nullptr, 1, 1, 20, "");
  bar->SetCaption("Ratio");
  bar->SetPosition(25);
  bar->SetOnGetAccessibleValue([&](QObject*, QString& AValue) {
    // The callback prints position/10 with one decimal, so position 25 reads "2.5".
    AValue = QString::asprintf("%.1f", bar->Position() / 10.0);
  });
  QAccessibleInterface* iface = AccessibleOf(bar.get());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Slider);
  // The caption, "Ratio", becomes the accessible name, and AccessibleName returns it too.
  EXPECT_EQ(iface->text(QAccessible::Name), "Ratio");
  EXPECT_EQ(bar->AccessibleName(), "Ratio");
  EXPECT_EQ(iface->text(QAccessible::Value), "2.5");
}

// ---------------------------------------------------------------------------------------------
// TCustomFloatEdit / TSpinFloatEdit

// The bandwidth field of the equalizer bands window.
std::unique_ptr<TSpinFloatEdit> MakeBandwidth(QWidget* AParent = nullptr)
{
  // A step of 0.1 and one decimal over 0.1..6.0, starting at the minimum 0.1.
  auto edit = std::make_unique<TSpinFloatEdit>(AParent);
  edit->SetIncrement(0.1);
  edit->SetDigits(1);
  edit->SetMin(0.1);
  edit->SetMax(6.0);
  edit->SetValue(0.1);
  return edit;
}

TEST_F(ValueControlsTest, FloatEditDefaults)
{
  // A fresh edit shows "0.0" with one decimal over 0..100, steps by 1, accepts typing, is
  // right-aligned and, under English, writes a point.
  TSpinFloatEdit edit;
  EXPECT_EQ(edit.text(), "0.0");
  EXPECT_EQ(edit.Digits(), 1);
  EXPECT_EQ(edit.Min(), 0);
  EXPECT_EQ(edit.Max(), 100);
  EXPECT_EQ(edit.Increment(), 1.0);
  EXPECT_TRUE(edit.EditorEnabled());
  EXPECT_EQ(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(edit.DecimalSeparator(), u'.');
}

// A keystroke is kept only if the text stays a number within Min..Max with no more than Digits
// decimals; otherwise it is dropped, e.g. "60" keeps the "6" and drops the "0" because 60 is above
// 6.
TEST_F(ValueControlsTest, FloatEditFiltersTypedCharacters)
{
  struct Case
  {
    const char* Start;
    const char* Typed;
    const char* Expected;
    // -1 means the row does not check the selection.
    int SelStart = -1; // expected selection after typing, -1: none
    int SelLength = 0;
  };
  const Case cases[] = {
      {"", "7", ""},          // above Max
      {"", "5.5", "5.5"},     // number, separator, number
      {"", "5.55", "5.5"},    // one decimal only
      {"", "0", ""},          // below Min, so no leading zero
      {"", ".", "0.0", 2, 1}, // separator first: last digit ready to be typed over
      {"", ".5", "0.5"},      // ... and typed over
      {"", "-", "-0", 1, 1},  // the sign alone, whatever Min is
      {"", "60", "6"},        // 60 is above Max
      {"", "a+ E,x", ""},     // not part of a number
      {"", "5e", "5"},        // "5e" does not parse
      {"5.", "5", "5.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + " + " + c.Typed);
    auto edit = MakeBandwidth();
    edit->setText(c.Start);
    // With the cursor at the end, typed characters are appended to the start text.
    edit->setCursorPosition(edit->text().size());
    QTest::keyClicks(edit.get(), c.Typed);
    EXPECT_EQ(edit->text(), c.Expected);
    if (c.SelStart >= 0) {
      EXPECT_EQ(edit->selectionStart(), c.SelStart);
      EXPECT_EQ(edit->selectionLength(), c.SelLength);
    }
  }
}

TEST_F(ValueControlsTest, FloatEditTypingReplacesTheSelectionAndKeepsEditingKeys)
{
  auto edit = MakeBandwidth();
  edit->setText("5.5");
  edit->selectAll();
  // With everything selected, "3" replaces "5.5"; Backspace may then leave the text empty.
  QTest::keyClick(edit.get(), '3');
  EXPECT_EQ(edit->text(), "3");
  QTest::keyClick(edit.get(), Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "");
  edit->setText("4.5");
  edit->setSelection(2, 1); // the "5"
  QTest::keyClick(edit.get(), '9');
  EXPECT_EQ(edit->text(), "4.9");
  // Replacing the "4" with "9" would give 9.9, above the Max of 6, so the keystroke is dropped and
  // "4.9" stays.
  edit->setSelection(0, 1); // "9.9" would be above Max
  QTest::keyClick(edit.get(), '9');
  EXPECT_EQ(edit->text(), "4.9");

  auto whole = std::make_unique<TCustomFloatEdit>();
  whole->SetDigits(0);
  whole->setText("");
  // With no decimals the separator is refused, so "12." stays "12".
  QTest::keyClicks(whole.get(), "12.");
  EXPECT_EQ(whole->text(), "12");
  // "1e" alone is no number, so an exponent can only be put into a number that stays one.
  whole->setText("");
  QTest::keyClicks(whole.get(), "1e2");
  EXPECT_EQ(whole->text(), "12");
  whole->setCursorPosition(1);
  // The cursor sits between "1" and "2", so typing "e" makes "1e2", which parses as 100, within
  // the default Max of 100.
  QTest::keyClick(whole.get(), 'e');
  EXPECT_EQ(whole->text(), "1e2");
  EXPECT_EQ(whole->Value(), 100);
}

TEST_F(ValueControlsTest, FloatEditUsesTheLanguagesDecimalSeparator)
{
  const TCommaLanguage German;
  auto edit = MakeBandwidth();
  EXPECT_EQ(edit->DecimalSeparator(), u',');
  EXPECT_EQ(edit->text(), "0,1");
  edit->setText("");
  // The point is refused as a separator and the comma accepted, so "5.,5" becomes "5,5", which
  // reads as 5.5.
  QTest::keyClicks(edit.get(), "5.,5");
  EXPECT_EQ(edit->text(), "5,5");
  EXPECT_DOUBLE_EQ(edit->Value(), 5.5);
  edit->SetDigits(2);
  edit->SetValue(1.25);
  EXPECT_EQ(edit->text(), "1,25");
}

TEST_F(ValueControlsTest, FloatEditReadsAndWritesValueWithinTheBounds)
{
  TCustomFloatEdit edit;
  edit.SetMin(-5);
  edit.SetMax(6);
  // The empty text and a lone sign, separator or "E" read as 0, "abc" reads as -5 (the Min),
  // out-of-range numbers are held to -5..6 ("10" gives 6, "-7" gives -5), and "1e0" reads as 1.
  const std::pair<const char*, double> reads[] = {{"", 0},    {"-", 0},       {".", 0},
                                                  {"E", 0},   {"abc", -5},    {"10", 6},
                                                  {"-7", -5}, {"2.25", 2.25}, {"1e0", 1}};
  for (const auto& [text, value] : reads) {
    edit.setText(text);
    EXPECT_DOUBLE_EQ(edit.Value(), value) << text;
  }
  edit.SetMin(0.1);
  edit.setText("");
  EXPECT_DOUBLE_EQ(edit.Value(), 0.1); // 0, then held to Min

  // Written values are held to 0.1..6 and formatted with one decimal: 7 gives "6.0", -1 and NaN
  // give "0.1", and 2.25, exact in binary, gives "2.3", so a tie goes up here, unlike the
  // half-even rounding of TLBar.
  const std::pair<double, const char*> writes[] = {
      {7, "6.0"}, {-1, "0.1"}, {std::nan(""), "0.1"}, {2.25, "2.3"}, {3, "3.0"}};
  for (const auto& [value, text] : writes) {
    edit.SetValue(value);
    EXPECT_EQ(edit.text(), text) << value;
  }
  // Changing Digits rewrites the text at once: 3 decimals give "3.000", 25 is held to 18, and 0
  // gives "3".
  edit.SetDigits(3);
  EXPECT_EQ(edit.text(), "3.000");
  edit.SetDigits(25);
  EXPECT_EQ(edit.Digits(), 18);
  edit.SetDigits(0);
  EXPECT_EQ(edit.text(), "3");

  TCustomFloatEdit signedEdit;
  signedEdit.SetMin(-1);
  // Negative zero is written without its sign.
  signedEdit.SetValue(-0.0);
  EXPECT_EQ(signedEdit.text(), "0.0");
}

TEST_F(ValueControlsTest, FloatEditRefusesCrossedBounds)
{
  TCustomFloatEdit edit;
  edit.SetValue(50);
  // Each crossed bound throws std::invalid_argument and leaves Min, Max and the text as they were.
  try {
    edit.SetMin(200);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Minimum value must not be greater than maximum value !");
  }
  try {
    edit.SetMax(-1);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Maximum value must not be less than minimum value !");
  }
  EXPECT_EQ(edit.Min(), 0);
  EXPECT_EQ(edit.Max(), 100);
  EXPECT_EQ(edit.text(), "50.0");

  // A new bound rewrites the value, clamped and formatted.
  edit.SetMax(20);
  EXPECT_EQ(edit.text(), "20.0");
  edit.SetMin(20);
  EXPECT_EQ(edit.Min(), 20);
  EXPECT_EQ(edit.Max(), 20);
}

TEST_F(ValueControlsTest, FloatEditEscapeRestoresAndFocusExitCommits)
{
  QWidget window;
  auto edit = MakeBandwidth(&window);
  TCustomFloatEdit other(&window);
  edit->setGeometry(8, 73, 50, 22);
  other.setGeometry(8, 120, 50, 22);
  edit->SetValue(1.5);
  ShowActive(window);

  edit->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(edit->hasFocus());
  // Entering by Tab selects the whole text, and Escape goes back to the text the edit had on entry
  // and selects it again.
  EXPECT_EQ(edit->selectedText(), "1.5"); // whole text selected on entry
  QTest::keyClicks(edit.get(), "4.2");
  EXPECT_EQ(edit->text(), "4.2");
  QTest::keyClick(edit.get(), Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "1.5");
  EXPECT_EQ(edit->selectedText(), "1.5");

  struct Case
  {
    const char* Text;
    const char* Committed;
  };
  // Leaving commits the text as a value held to 0.1..6: empty, "-" and "0.0" become the Min "0.1",
  // and "5." and "4" are completed to one decimal.
  const Case exits[] = {{"", "0.1"}, {"5.", "5.0"}, {"-", "0.1"}, {"0.0", "0.1"}, {"4", "4.0"}};
  for (const Case& c : exits) {
    edit->setFocus(Qt::TabFocusReason);
    edit->setText(c.Text);
    // Moving the focus to the other edit is what triggers the commit.
    other.setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), c.Committed) << c.Text;
  }
}

TEST_F(ValueControlsTest, FloatEditEnterCallsTheHandlerAndInsertsNothing)
{
  auto edit = MakeBandwidth();
  edit->setText("2.5");
  QChar received;
  edit->SetOnEnterPress([&](QObject* ASender, QChar& AKey) {
    EXPECT_EQ(ASender, edit.get());
    received = AKey;
  });
  // Return calls OnEnterPress with '\r' and inserts nothing, so the text stays "2.5".
  QTest::keyClick(edit.get(), Qt::Key_Return);
  EXPECT_EQ(received, u'\r');
  EXPECT_EQ(edit->text(), "2.5");
}

TEST_F(ValueControlsTest, SpinEditStepsWithKeysAndButton)
{
  QWidget window;
  auto edit = MakeBandwidth(&window);
  TCustomFloatEdit other(&window);
  edit->setGeometry(8, 73, 50, 22);
  other.setGeometry(8, 120, 50, 22);
  edit->SetIncrement(0.5);
  edit->SetValue(1.0);
  ShowActive(window);

  // Up and Down step by the Increment of 0.5 and are held to the range: 0.5 down gives 0.1, and
  // 5.8 up gives 6.0.
  QTest::keyClick(edit.get(), Qt::Key_Up);
  EXPECT_EQ(edit->text(), "1.5");
  QTest::keyClick(edit.get(), Qt::Key_Down);
  QTest::keyClick(edit.get(), Qt::Key_Down);
  EXPECT_EQ(edit->text(), "0.5");
  QTest::keyClick(edit.get(), Qt::Key_Down);
  EXPECT_EQ(edit->text(), "0.1"); // held to Min
  edit->SetValue(5.8);
  QTest::keyClick(edit.get(), Qt::Key_Up);
  EXPECT_EQ(edit->text(), "6.0"); // held to Max

  // The button steps too and brings the focus into the edit.
  other.setFocus();
  edit->SetValue(2.0);
  QTest::mouseClick(edit->Button()->UpButton(), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "2.5");
  EXPECT_TRUE(edit->hasFocus());
  QTest::mouseClick(edit->Button()->DownButton(), Qt::LeftButton);
  QTest::mouseClick(edit->Button()->DownButton(), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "1.5");

  // A computed increment does the whole step.
  std::vector<bool> directions;
  // With this handler set, keys and buttons only report the direction (true for up), and the text
  // stays "1.5".
  edit->SetOnComputedIncrement([&](QObject* ASender, bool AUp) {
    EXPECT_EQ(ASender, edit.get());
    directions.push_back(AUp);
  });
  QTest::keyClick(edit.get(), Qt::Key_Up);
  QTest::mouseClick(edit->Button()->DownButton(), Qt::LeftButton);
  EXPECT_EQ(directions, std::vector<bool>({true, false}));
  EXPECT_EQ(edit->text(), "1.5");

  // A read-only edit does not step (it beeps).
  edit->setReadOnly(true);
  // In read-only mode StepUp and the Down key neither call the handler nor change the text.
  edit->StepUp();
  QTest::keyClick(edit.get(), Qt::Key_Down);
  EXPECT_EQ(directions.size(), 2u);
  EXPECT_EQ(edit->text(), "1.5");
}

TEST_F(ValueControlsTest, WheelStepsByATenthWhateverTheIncrement)
{
  struct Case
  {
    double Start;
    std::vector<int> Deltas;
    const char* Expected;
    bool ReadOnly = false;
  };
  // Each notch is 0.1 whatever the Increment (0.5 here), read-only included; 60+60 make a notch, a
  // turn back drops the half counted so far, so the last 60 in 60,-60,60 does nothing, and at 6.0
  // the value is held to the Max.
  const Case cases[] = {
      {1.0, {120}, "1.1"},         {1.0, {-120}, "0.9"}, {1.0, {120, 120, 120}, "1.3"},
      {1.0, {60, 60}, "1.1"},      // two half notches are one notch
      {1.0, {60, -60, 60}, "1.0"}, // a turn back starts the count again
      {1.0, {0}, "1.0"},           // no vertical turn: nothing
      {6.0, {120}, "6.0"},         // held to Max
      {1.0, {120}, "1.1", true},   // also read-only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    auto edit = MakeBandwidth();
    edit->SetIncrement(0.5);
    edit->SetValue(c.Start);
    edit->setReadOnly(c.ReadOnly);
    for (int delta : c.Deltas)
      Wheel(edit.get(), delta);
    EXPECT_EQ(edit->text(), c.Expected);
  }
}

TEST_F(ValueControlsTest, SpinEditWithEditorDisabledOnlyStepsByButtonAndWheel)
{
  QWidget window;
  auto edit = MakeBandwidth(&window);
  edit->setGeometry(8, 73, 50, 22);
  edit->SetIncrement(0.5);
  edit->SetValue(2.0);
  edit->SetEditorEnabled(false);
  ShowActive(window);
  edit->setFocus();
  // With the cursor at the end of "2.0", a typed character would be appended if typing were
  // allowed.
  edit->setCursorPosition(3);

  QApplication::clipboard()->setText("3.3");
  QTest::keyClicks(edit.get(), "5");
  QTest::keyClick(edit.get(), Qt::Key_Backspace);
  QTest::keyClick(edit.get(), Qt::Key_Up);
  QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(edit.get(), Qt::Key_Insert, Qt::ShiftModifier);
  // With the editor disabled, typing, Backspace, the Up key and both paste shortcuts all leave
  // "2.0", and drops are refused.
  EXPECT_EQ(edit->text(), "2.0");
  EXPECT_FALSE(edit->acceptDrops());

  QTest::mouseClick(edit->Button()->UpButton(), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "2.5");
  Wheel(edit.get(), 120);
  // The button still steps by the Increment (2.0 to 2.5), and the wheel by a tenth (2.5 to 2.6).
  EXPECT_EQ(edit->text(), "2.6");

  // Typing comes back with the editor.
  edit->SetEditorEnabled(true);
  edit->selectAll();
  // Once the editor is enabled again, pasting over the selection puts in the clipboard's "3.3".
  QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "3.3");
}

TEST_F(ValueControlsTest, FloatEditKeepsValueAsideWhileLoading)
{
  TSpinFloatEdit edit;
  edit.BeginLoading();
  edit.SetValue(0.05);
  edit.SetMin(0.1);
  edit.SetMax(6);
  edit.SetDigits(2);
  // While loading, SetValue keeps 0.05 as given, below the later Min, and the text stays at its
  // default "0.0".
  EXPECT_EQ(edit.text(), "0.0");
  EXPECT_DOUBLE_EQ(edit.Value(), 0.05);
  edit.EndLoading();
  // EndLoading applies the bounds and digits: 0.05 is held to 0.1 and written with two decimals.
  EXPECT_EQ(edit.text(), "0.10");
}

TEST_F(ValueControlsTest, SpinEditLayoutKeepsTextClearOfTheButton)
{
  QWidget window;
  auto edit = MakeBandwidth(&window);
  edit->setGeometry(8, 73, 50, 22);
  ShowActive(window);

  QWidget* button = edit->Button();
  EXPECT_EQ(button->parentWidget(), edit.get());
  // The button is a child of the edit, 15 pixels wide at 96 dpi and scaled, in the right half,
  // with a right text margin at least as wide as the button so text never runs under it.
  EXPECT_EQ(button->width(), ScaleFrom96Dpi(edit.get(), 15));
  EXPECT_LE(button->geometry().right(), edit->width() - 1);
  EXPECT_GT(button->x(), edit->width() / 2);
  EXPECT_GE(edit->textMargins().right(), button->width());
  EXPECT_TRUE(edit->rect().contains(button->geometry()));

  // A height below the text's needs is raised.
  edit->resize(50, 3);
  // A height of 3 is raised to the edit's minimum height, which is at least the font's line
  // height.
  EXPECT_GE(edit->height(), edit->fontMetrics().height());
  EXPECT_EQ(edit->height(), edit->minimumHeight());

  // The button follows a resize and keeps its place inside the right edge.
  const int gap = edit->width() - button->x();
  edit->resize(120, 30);
  // The distance from the right edge to the button is kept across the resize.
  EXPECT_EQ(edit->width() - button->x(), gap);
  EXPECT_TRUE(edit->rect().contains(button->geometry()));
}

} // namespace
