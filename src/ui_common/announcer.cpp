#include "ui_common/announcer.h"

#include "base/localisation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>

namespace {

bool GEnabled = true;
const QString CAnnouncementName = QStringLiteral("vexmoAnnouncement");

// A notification object of one window. Without a size and transparent for the mouse, it is never
// seen or clicked; it is only ever shown and hidden.
class TAnnouncement : public QWidget
{
public:
  TAnnouncement(QWidget* AParent, int AIndex) : QWidget(AParent), Index(AIndex)
  {
    setObjectName(CAnnouncementName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
  }
  // Its turn among the window's announcements (the order of children changes when a sibling is
  // raised or lowered).
  const int Index;
};

QAccessibleInterface* AnnouncementFactory(const QString&, QObject* AObject)
{
  if (auto* Widget = dynamic_cast<TAnnouncement*>(AObject))
    return new QAccessibleWidget(Widget, QAccessible::Notification);
  return nullptr;
}

// A few objects in turn: the screen reader reads an object's name a moment after the event, so
// a second announcement right after the first must not rename the object of the first.
constexpr int CAnnouncementCount = 4;
const char* const CNextProperty = "vexmoNextAnnouncement";

QList<TAnnouncement*> AnnouncementsOf(QWidget* AWindow, bool ACreate)
{
  QWidget* Window = AWindow->window();
  QList<TAnnouncement*> Found;
  for (QWidget* Child :
       Window->findChildren<QWidget*>(CAnnouncementName, Qt::FindDirectChildrenOnly))
    Found << static_cast<TAnnouncement*>(Child);
  if (!Found.isEmpty() || !ACreate)
    return Found;
  static const bool Installed = [] {
    QAccessible::installFactory(AnnouncementFactory);
    return true;
  }();
  Q_UNUSED(Installed);
  for (int I = 0; I < CAnnouncementCount; ++I) {
    auto* Made = new TAnnouncement(Window, I);
    Made->hide();
    Found << Made;
  }
  return Found;
}

} // namespace

void Announce(QWidget* AWindow, const QString& AText)
{
  if (!GEnabled || !AWindow || AText.trimmed().isEmpty())
    return;
  const QList<TAnnouncement*> Pool = AnnouncementsOf(AWindow, true);
  QWidget* Window = AWindow->window();
  const int Next = Window->property(CNextProperty).toInt() % Pool.size();
  Window->setProperty(CNextProperty, Next + 1);
  TAnnouncement* Announcement = Pool[Next];
  // Hidden first, so that even the same text again becomes showing again, and is said again.
  Announcement->hide();
  Announcement->setAccessibleName(TranslateText(AText));
  Announcement->show();
  Window->setProperty("vexmoLastAnnouncement", AText);
}

void SetAnnouncementsEnabled(bool AValue)
{
  GEnabled = AValue;
}

bool AnnouncementsEnabled()
{
  return GEnabled;
}

QString LastAnnouncement(QWidget* AWindow)
{
  return AWindow ? AWindow->window()->property("vexmoLastAnnouncement").toString() : QString();
}
