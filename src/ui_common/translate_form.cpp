/*
 * Two ways of translating a window are kept here. TranslateForm reads one section of a language
 * file, collects the form's components in creation order while skipping frames and separate
 * windows, and sets captions first from the shared texts and then by object name.
 * TranslateWindowTexts instead runs TranslateText over many kinds of text on a window and on every
 * descendant. InstallWindowTranslation makes that happen for each window as it is shown, and lets
 * Qt's own strings use the same lookup. ComponentCaption, SetComponentCaption and
 * TranslateWidgetTexts pick a widget's caption in the same order: the "caption" property first,
 * then button, label, group box, menu and action.
 */
#include "ui_common/translate_form.h"

#include "base/localisation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QWidget>

namespace {

// A dynamic property that MarkAsFrame sets. IsFrame reads it, and on a widget where it was never
// set the invalid QVariant converts to false.
const char* const FrameProperty = "vexmoTranslateFrame";
const char* const CaptionProperty = "caption";

// A "caption" property, declared by the class or set on the object, takes precedence.
bool HasCaptionProperty(const QObject* AObject)
{
  // A declared "caption" of any type other than QString counts as no caption at all, so the
  // widget's own text is used instead.
  const int Index = AObject->metaObject()->indexOfProperty(CaptionProperty);
  if (Index >= 0)
    return AObject->metaObject()->property(Index).metaType() == QMetaType::fromType<QString>();
  return AObject->dynamicPropertyNames().contains(CaptionProperty);
}

// The window's own components, in creation order: descendants that are neither separate windows
// (a menu pops up as a window of its own but belongs to the window) nor inside a frame.
void CollectComponents(const QObject* AParent, QList<QObject*>& AComponents)
{
  // Children come in creation order and the walk goes depth first, so each component's descendants
  // follow it before its next sibling.
  for (QObject* Child : AParent->children()) {
    if (const auto* Widget = qobject_cast<const QWidget*>(Child)) {
      // The check comes before the recursion, so a skipped widget's whole subtree is left out. A
      // menu is a window but is kept, so its actions are collected.
      if (IsFrame(Widget) || (Widget->isWindow() && !qobject_cast<const QMenu*>(Widget)))
        continue;
    }
    AComponents.append(Child);
    CollectComponents(Child, AComponents);
  }
}

// Sets a text through ASet when the language has a translation for it.
template <typename TSet> void TranslateOne(const QString& AText, TSet ASet)
{
  // Empty texts are never looked up.
  if (AText.isEmpty())
    return;
  const QString Translated = TranslateText(AText);
  // TranslateText returns its argument when there is no translation. In that case the setter is
  // not called and the widget is left untouched.
  if (Translated != AText)
    ASet(Translated);
}

void TranslateActionTexts(QAction* AAction)
{
  if (AAction->isSeparator())
    return;
  TranslateOne(AAction->text(), [&](const QString& T) { AAction->setText(T); });
  TranslateOne(AAction->toolTip(), [&](const QString& T) { AAction->setToolTip(T); });
  if (QMenu* Menu = AAction->menu())
    TranslateOne(Menu->title(), [&](const QString& T) { Menu->setTitle(T); });
}

void TranslateWidgetTexts(QWidget* W)
{
  if (W->isWindow())
    TranslateOne(W->windowTitle(), [&](const QString& T) { W->setWindowTitle(T); });
  TranslateOne(W->toolTip(), [&](const QString& T) { W->setToolTip(T); });
  TranslateOne(W->accessibleName(), [&](const QString& T) { W->setAccessibleName(T); });
  TranslateOne(W->accessibleDescription(),
               [&](const QString& T) { W->setAccessibleDescription(T); });
  // Only one branch of this chain applies. A widget with a caption property does not also get its
  // button or label text translated.
  if (HasCaptionProperty(W))
    TranslateOne(W->property(CaptionProperty).toString(),
                 [&](const QString& T) { W->setProperty(CaptionProperty, T); });
  else if (auto* Button = qobject_cast<QAbstractButton*>(W))
    TranslateOne(Button->text(), [&](const QString& T) { Button->setText(T); });
  else if (auto* Label = qobject_cast<QLabel*>(W))
    TranslateOne(Label->text(), [&](const QString& T) { Label->setText(T); });
  else if (auto* Group = qobject_cast<QGroupBox*>(W))
    TranslateOne(Group->title(), [&](const QString& T) { Group->setTitle(T); });
  else if (auto* Menu = qobject_cast<QMenu*>(W))
    TranslateOne(Menu->title(), [&](const QString& T) { Menu->setTitle(T); });
  if (auto* Edit = qobject_cast<QLineEdit*>(W))
    TranslateOne(Edit->placeholderText(), [&](const QString& T) { Edit->setPlaceholderText(T); });
  if (auto* Combo = qobject_cast<QComboBox*>(W); Combo && !Combo->isEditable())
    for (int I = 0; I < Combo->count(); ++I)
      TranslateOne(Combo->itemText(I), [&](const QString& T) { Combo->setItemText(I, T); });
  if (auto* Tabs = qobject_cast<QTabWidget*>(W))
    for (int I = 0; I < Tabs->count(); ++I)
      TranslateOne(Tabs->tabText(I), [&](const QString& T) { Tabs->setTabText(I, T); });
  if (auto* Tree = qobject_cast<QTreeWidget*>(W)) {
    QTreeWidgetItem* Header = Tree->headerItem();
    // The null check sits in the loop condition, so a tree without a header item is skipped.
    for (int I = 0; Header && I < Header->columnCount(); ++I)
      TranslateOne(Header->text(I), [&](const QString& T) { Header->setText(I, T); });
  }
  if (auto* Table = qobject_cast<QTableWidget*>(W))
    for (int I = 0; I < Table->columnCount(); ++I)
      if (QTableWidgetItem* Item = Table->horizontalHeaderItem(I))
        TranslateOne(Item->text(), [&](const QString& T) { Item->setText(T); });
  // Actions attached to the widget are reached here even when they are not its children.
  for (QAction* Action : W->actions())
    TranslateActionTexts(Action);
}

class TWindowTranslator : public QObject
{
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override
  {
    // The filter is installed on the application, so it sees every object's events. Only shown
    // widgets that are windows are handled.
    if (AEvent->type() == QEvent::Show && AWatched->isWidgetType()) {
      auto* Window = static_cast<QWidget*>(AWatched);
      if (Window->isWindow()) {
        TranslateWindowTexts(Window);
        // The second pass runs once the event loop has control again, after the show handlers.
        // Window is the context object, so the call is dropped if the window is deleted first.
        QTimer::singleShot(0, Window, [Window] { TranslateWindowTexts(Window); });
      }
    }
    // Returns false so the show event always goes on to its receiver.
    return false;
  }
};

// Qt's own texts (key names in shortcuts, the buttons of standard dialogs, the dock widget's
// buttons) from the same language file.
class TQtTextTranslator : public QTranslator
{
public:
  using QTranslator::QTranslator;
  // Reports itself non-empty even though no file is loaded, so Qt consults it.
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* ASourceText, const char*, int) const override
  {
    const QString Source = QString::fromUtf8(ASourceText);
    const QString Translated = TranslateText(Source);
    // A null string tells Qt there is no translation here, and Qt falls back to the next
    // translator or to the source text.
    return Translated == Source ? QString() : Translated;
  }
};

} // namespace

void InstallWindowTranslation()
{
  // Because of the static pointer, a second call installs nothing. A call made before the
  // application exists does nothing, so a later call can still install. The translator is owned by
  // qApp, so the pointer turns null when the application is destroyed.
  static QPointer<TWindowTranslator> Translator;
  if (Translator || !qApp)
    return;
  Translator = new TWindowTranslator(qApp);
  qApp->installEventFilter(Translator);
  QCoreApplication::installTranslator(new TQtTextTranslator(qApp));
}

void TranslateWindowTexts(QWidget* AWindow)
{
  if (!AWindow)
    return;
  TranslateWidgetTexts(AWindow);
  // findChildren searches recursively and, unlike CollectComponents, includes frames and child
  // windows.
  for (QWidget* Child : AWindow->findChildren<QWidget*>())
    TranslateWidgetTexts(Child);
  for (QAction* Action : AWindow->findChildren<QAction*>())
    TranslateActionTexts(Action);
}

void MarkAsFrame(QWidget* AFrame)
{
  if (AFrame)
    AFrame->setProperty(FrameProperty, true);
}

bool IsFrame(const QWidget* AWidget)
{
  return AWidget && AWidget->property(FrameProperty).toBool();
}

// Must keep the same order as SetComponentCaption, so that the caption read is the one written
// back.
bool ComponentCaption(const QObject* AObject, QString& ACaption)
{
  if (!AObject)
    return false;
  if (HasCaptionProperty(AObject)) {
    ACaption = AObject->property(CaptionProperty).toString();
    return true;
  }
  if (const auto* Button = qobject_cast<const QAbstractButton*>(AObject))
    ACaption = Button->text();
  else if (const auto* Label = qobject_cast<const QLabel*>(AObject))
    ACaption = Label->text();
  else if (const auto* Group = qobject_cast<const QGroupBox*>(AObject))
    ACaption = Group->title();
  else if (const auto* Menu = qobject_cast<const QMenu*>(AObject))
    ACaption = Menu->title();
  else if (const auto* Action = qobject_cast<const QAction*>(AObject)) {
    // A separator has no caption, so it is neither translated nor named.
    if (Action->isSeparator())
      return false;
    ACaption = Action->text();
  } else
    return false;
  return true;
}

bool SetComponentCaption(QObject* AObject, const QString& ACaption)
{
  if (!AObject)
    return false;
  if (HasCaptionProperty(AObject)) {
    AObject->setProperty(CaptionProperty, ACaption);
    return true;
  }
  if (auto* Button = qobject_cast<QAbstractButton*>(AObject))
    Button->setText(ACaption);
  else if (auto* Label = qobject_cast<QLabel*>(AObject))
    Label->setText(ACaption);
  else if (auto* Group = qobject_cast<QGroupBox*>(AObject))
    Group->setTitle(ACaption);
  else if (auto* Menu = qobject_cast<QMenu*>(AObject))
    Menu->setTitle(ACaption);
  else if (auto* Action = qobject_cast<QAction*>(AObject)) {
    if (Action->isSeparator())
      return false;
    Action->setText(ACaption);
  } else
    return false;
  return true;
}

void TranslateForm(QWidget* AForm, const QString& ASection)
{
  TranslateForm(AForm, ASection, LanguageFileName());
}

void TranslateForm(QWidget* AForm, const QString& ASection, const QString& AFileName)
{
  if (!AForm)
    return;
  const TFormTranslation Translation = TFormTranslation::Read(AFileName, ASection);
  // If the file or the section is missing, the form is not touched.
  if (Translation.IsEmpty())
    return;

  QList<QObject*> Components;
  CollectComponents(AForm, Components);

  // Designed texts that every window shares ("OK", "Cancel") are translated once for all.
  for (QObject* Component : Components) {
    QString Caption;
    if (!ComponentCaption(Component, Caption))
      continue;
    const QString Translated = Translation.Translate(Caption);
    // An empty result means the shared texts have no entry, and the caption stays as designed.
    if (!Translated.isEmpty())
      SetComponentCaption(Component, Translated);
  }

  // Then the window's own section, which wins over the shared texts.
  for (const TCaptionEntry& Entry : Translation.Captions()) {
    // "@" names the window title rather than a component. An embedded form that is not a window
    // ignores it.
    if (Entry.Name == QLatin1String("@")) {
      if (AForm->isWindow())
        AForm->setWindowTitle(Entry.Caption);
      continue;
    }
    for (QObject* Component : Components) {
      // Only the first match in creation order is set. With two components named "btnOk", the
      // later one keeps its caption.
      if (Component->objectName().compare(Entry.Name, Qt::CaseInsensitive) == 0) {
        SetComponentCaption(Component, Entry.Caption);
        break;
      }
    }
  }
}
