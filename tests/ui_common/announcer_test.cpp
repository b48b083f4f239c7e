// Announcements: each one is an object of the notification role, named with the text, that
// becomes showing; the screen reader reads the name a moment later, so the next announcement
// must not rename it. Off, nothing is shown. (That the screen reader hears them is shown with
// Orca itself, in the app tests' screen-reader script.)
#include "ui_common/announcer.h"

#include <QAccessible>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The notification objects of AWindow that are showing, by their accessible names.
QStringList ShowingAnnouncements(QWidget& AWindow)
{
  QStringList Names;
  for (QWidget* Child : AWindow.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Child);
    if (Face && Face->role() == QAccessible::Notification && Child->isVisible())
      Names << Face->text(QAccessible::Name);
  }
  Names.sort();
  return Names;
}

TEST(TAnnouncer, EachTextIsANotificationThatBecomesShowingAndKeepsItsName)
{
  QWidget Window;
  Window.resize(200, 100);
  Window.show();
  QWidget* Inner = new QWidget(&Window);

  Announce(Inner, QStringLiteral("Deleted 'A'"));
  Announce(&Window, QStringLiteral("Deleted 'A'"));
  Announce(&Window, QStringLiteral("Voice track inserted"));
  // Said from a widget inside, in the window's name; the same words twice are two objects.
  EXPECT_EQ(ShowingAnnouncements(Window),
            (QStringList{"Deleted 'A'", "Deleted 'A'", "Voice track inserted"}));
  EXPECT_EQ(LastAnnouncement(Inner), QStringLiteral("Voice track inserted"));

  // Later texts reuse the objects in turn, never the one named just before.
  for (int I = 0; I < 6; ++I)
    Announce(&Window, QStringLiteral("Text %1").arg(I));
  EXPECT_EQ(ShowingAnnouncements(Window), (QStringList{"Text 2", "Text 3", "Text 4", "Text 5"}));
}

TEST(TAnnouncer, NothingIsSaidWhenOffOrForAnEmptyText)
{
  QWidget Window;
  Window.show();
  Announce(&Window, QStringLiteral("   "));
  EXPECT_TRUE(ShowingAnnouncements(Window).isEmpty());
  SetAnnouncementsEnabled(false);
  Announce(&Window, QStringLiteral("Deleted 'A'"));
  SetAnnouncementsEnabled(true);
  EXPECT_TRUE(ShowingAnnouncements(Window).isEmpty());
  EXPECT_TRUE(LastAnnouncement(&Window).isEmpty());
  Announce(&Window, QStringLiteral("Deleted 'A'"));
  EXPECT_EQ(ShowingAnnouncements(Window), QStringList{"Deleted 'A'"});
}

} // namespace
