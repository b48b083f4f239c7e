// Every text a window shows or gives to a screen reader, by where it is, to compare one window
// in two languages.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWidget>

namespace vexmo::test {

// Copies the built language file of ALanguage into AProgramFolder's Lang/.
inline bool InstallLanguage(const QString& AProgramFolder, const QString& ALanguage)
{
  const QString Target = AProgramFolder + QStringLiteral("/Lang/") + ALanguage;
  return QDir().mkpath(Target) && (QFile::exists(Target + QStringLiteral("/lang.ini")) ||
                                   QFile::copy(QStringLiteral(VEXMO_BIN_DIR "Lang/") + ALanguage +
                                                   QStringLiteral("/lang.ini"),
                                               Target + QStringLiteral("/lang.ini")));
}

inline QString WidgetPath(const QWidget* AWidget, const QWidget* AWindow)
{
  QStringList Parts;
  for (const QWidget* W = AWidget; W && W != AWindow; W = W->parentWidget()) {
    QString Name = W->objectName();
    if (Name.isEmpty()) {
      // Unnamed widgets by class and place among their siblings of that class.
      int Index = 0;
      if (const QObject* Parent = W->parent())
        for (const QObject* Sibling : Parent->children()) {
          if (Sibling == W)
            break;
          if (Sibling->metaObject() == W->metaObject())
            ++Index;
        }
      Name = QStringLiteral("%1#%2").arg(QLatin1String(W->metaObject()->className())).arg(Index);
    }
    Parts.prepend(Name);
  }
  return Parts.join(QLatin1Char('/'));
}

// Texts of AWindow and everything in it: title, captions, tool tips, accessible names and
// descriptions, placeholders, combo box items, tab and header texts, menu entries.
inline QMap<QString, QString> VisibleTexts(QWidget* AWindow, const QString& APrefix = {})
{
  QMap<QString, QString> Texts;
  const auto Add = [&](const QString& APath, const char* AWhat, const QString& AText) {
    if (!AText.isEmpty())
      Texts.insert(APrefix + APath + QLatin1Char(':') + QLatin1String(AWhat), AText);
  };
  const auto AddActions = [&](const QString& APath, const QList<QAction*>& AActions) {
    for (int I = 0; I < AActions.size(); ++I) {
      const QAction* Action = AActions.at(I);
      const QString Path = APath + QStringLiteral("/action%1").arg(I);
      Add(Path, "text", Action->text());
      Add(Path, "tip",
          Action->toolTip() == Action->text().remove(QLatin1Char('&')) ? QString()
                                                                       : Action->toolTip());
      if (const QMenu* Menu = Action->menu())
        Add(Path, "menu", Menu->title());
    }
  };
  // What can be seen: a separate window inside counts while it is shown.
  const auto Hidden = [AWindow](const QWidget* AWidget) {
    for (const QWidget* W = AWidget; W && W != AWindow; W = W->parentWidget())
      if (W->isWindow() && !W->isVisible())
        return true;
    return false;
  };
  QList<QWidget*> All{AWindow};
  All += AWindow->findChildren<QWidget*>();
  for (QWidget* W : All) {
    if (Hidden(W))
      continue;
    const QString Path = WidgetPath(W, AWindow);
    if (W->isWindow())
      Add(Path, "title", W->windowTitle());
    Add(Path, "tip", W->toolTip());
    Add(Path, "name", W->accessibleName());
    Add(Path, "description", W->accessibleDescription());
    if (const auto* Button = qobject_cast<const QAbstractButton*>(W))
      Add(Path, "text", Button->text());
    if (const auto* Label = qobject_cast<const QLabel*>(W))
      Add(Path, "text", Label->text());
    if (const auto* Group = qobject_cast<const QGroupBox*>(W))
      Add(Path, "text", Group->title());
    if (const auto* Edit = qobject_cast<const QLineEdit*>(W))
      Add(Path, "placeholder", Edit->placeholderText());
    if (const auto* Combo = qobject_cast<const QComboBox*>(W); Combo && !Combo->isEditable())
      for (int I = 0; I < Combo->count(); ++I)
        Add(Path + QStringLiteral("/item%1").arg(I), "text", Combo->itemText(I));
    if (const auto* Tabs = qobject_cast<const QTabWidget*>(W))
      for (int I = 0; I < Tabs->count(); ++I)
        Add(Path + QStringLiteral("/tab%1").arg(I), "text", Tabs->tabText(I));
    if (const auto* Header = qobject_cast<const QHeaderView*>(W); Header && Header->model())
      for (int I = 0; I < Header->count(); ++I)
        Add(Path + QStringLiteral("/section%1").arg(I), "text",
            Header->model()->headerData(I, Header->orientation()).toString());
    AddActions(Path, W->actions());
  }
  return Texts;
}

// Entries whose text is the same in both languages and still holds words that are not names
// (of the programs, units and formats), as "where: text".
inline QStringList UntranslatedTexts(const QMap<QString, QString>& AEnglish,
                                     const QMap<QString, QString>& AOther)
{
  static const QRegularExpression Names(
      QStringLiteral("\\b(quillon|Vexmo|Airlume|DSP|VST|Winamp|LUFS|dBFS|dBTP|dB|Hz|OK|Status|"
                     "Port|SSL|TLS|ms|inf|English|Deutsch|Equalizer|Plug-ins?)\\b|&"));
  static const QRegularExpression Word(QStringLiteral("[A-Za-z]{2,}"));
  // A shortcut's keys in brackets after a text ("Play the take (Ctrl+P)") are named by the
  // language too; the text before them must be translated as well.
  static const QRegularExpression Keys(QStringLiteral("\\s*\\([^() ]+\\)$"));
  QStringList Result;
  for (auto It = AOther.cbegin(); It != AOther.cend(); ++It) {
    const QString English = AEnglish.value(It.key());
    if (QString(English).remove(Keys) != QString(It.value()).remove(Keys))
      continue;
    if (QString(English).remove(Names).contains(Word))
      Result << It.key() + QStringLiteral(": ") + English;
  }
  return Result;
}

} // namespace vexmo::test
