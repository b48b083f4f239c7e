/*
 * Holds the program's translations: a numbered message table filled from a language file's Strings
 * section with built-in fallbacks, a cached TranslationStrings section that TranslateText searches
 * by case-folded key or by placeholder pattern, and per-form caption lists read by
 * TFormTranslation. The language file lies in the program folder's Lang directory, in the folder
 * named by SetLanguageDir, matched without case. CurrentLanguage rereads the file whenever its
 * path, modification time or size changes, and its callers here take LanguageLock first. Decimal
 * and date formatting take their separator and format from the same cache.
 */
#include "base/localisation.h"

#include "base/data_folders.h"
#include "base/ini_file.h"

#include <QDir>
#include <QFileInfo>

#include <QLocale>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString StringsSection = QStringLiteral("Strings");
const QString TranslationSection = QStringLiteral("TranslationStrings");
// The key in a form's section whose value is kept as written instead of being unquoted as a
// caption.
const QString WindowKey = QStringLiteral("@");

// The folder name as asked for; LanguageFileName matches it against the disk on each call.
QString LangDirName = QStringLiteral("En");

// Only entry 31 is used by this program (handed to the plug-in layer); the other numbers belong
// to the code base it shares and have no text of their own here.
QString BuiltIn(int AIndex)
{
  return AIndex == MsgAreYouSure ? QStringLiteral("Are you sure?") : QString();
}

// Built once on first use from the built-in texts; LoadMessages overwrites every entry later.
std::array<QString, MessageCount>& Table()
{
  static std::array<QString, MessageCount> Messages = [] {
    std::array<QString, MessageCount> Result;
    for (int I = 0; I < MessageCount; ++I)
      Result[I] = BuiltIn(I);
    return Result;
  }();
  return Messages;
}

// Keys and lookups both go through this folding, so "Save" and "SAVE" meet the same translation.
QString FoldCase(const QString& AText)
{
  return AText.toCaseFolded();
}

const QString LanguageSection = QStringLiteral("Language");

// What one language file says, read again when the language or the file changes.
struct TLanguageCache
{
  // The file's path, time and size when read; a mismatch in any of them makes CurrentLanguage read
  // the file again, and a size of -1 stands for a file that did not exist.
  QString ReadFrom;
  QDateTime ReadAt;
  qint64 Size = -1;
  QHash<QString, QString> Map; // case-folded English -> translation
  // Keys with placeholders, to translate a text whose placeholders were already filled in.
  struct TPattern
  {
    QRegularExpression Match;
    QList<int> Numbers; // the placeholder number of each captured group
    QString Translation;
    qsizetype Literal = 0; // characters outside the placeholders
  };
  QList<TPattern> Patterns;
  QString DecimalSeparator = QStringLiteral(".");
  QString DateFormat = QStringLiteral("dd/MM/yyyy");
};

// Qt asks for its own texts from worker threads too (the file dialog's model), so the cache is
// read and renewed under a lock; a translation in progress may read it again (a filled-in part).
QRecursiveMutex& LanguageLock()
{
  static QRecursiveMutex Lock;
  return Lock;
}

const TLanguageCache& CurrentLanguage()
{
  static TLanguageCache Cache;
  const QString File = LanguageFileName();
  const QFileInfo Info(File);
  const QDateTime Modified = Info.lastModified();
  const qint64 Size = Info.exists() ? Info.size() : -1;
  if (File == Cache.ReadFrom && Modified == Cache.ReadAt && Size == Cache.Size)
    return Cache;
  // The cache is replaced whole, so texts of the previous language do not linger when the new file
  // lacks them.
  Cache = TLanguageCache();
  Cache.ReadFrom = File;
  Cache.ReadAt = Modified;
  Cache.Size = Size;
  const TIniFile Ini(File);
  for (const QString& Key : Ini.ReadSection(TranslationSection)) {
    const QString Value = Ini.ReadString(TranslationSection, Key);
    const QString Folded = FoldCase(Key);
    // Empty translations are skipped, and among keys that fold to the same text the first one
    // wins.
    if (Value.isEmpty() || Cache.Map.contains(Folded))
      continue;
    Cache.Map.insert(Folded, Value);
    static const QRegularExpression Placeholder(QStringLiteral("%([1-9])"));
    // Only keys with a placeholder and some text outside it become patterns; a key that is only
    // "%1" would match every text.
    if (!Key.contains(Placeholder) || QString(Key).remove(Placeholder).trimmed().isEmpty())
      continue;
    TLanguageCache::TPattern Pattern;
    // Each placeholder becomes a lazy group and the text around it is escaped, so "Saved as %1"
    // matches "Saved as" followed by anything, with group 1 holding the filled-in part and Numbers
    // being [1].
    QString Expression = QStringLiteral("^");
    qsizetype Done = 0;
    for (const QRegularExpressionMatch& M : Placeholder.globalMatch(Key)) {
      Expression += QRegularExpression::escape(Key.mid(Done, M.capturedStart() - Done)) +
                    QStringLiteral("(.*?)");
      Pattern.Numbers.append(M.captured(1).toInt());
      Done = M.capturedEnd();
    }
    Expression += QRegularExpression::escape(Key.mid(Done)) + QLatin1Char('$');
    // Matching ignores case as the map does, and the dot crosses line breaks, so a filled-in part
    // holding a newline still matches.
    Pattern.Match =
        QRegularExpression(Expression, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    Pattern.Translation = Value;
    Pattern.Literal = QString(Key).remove(Placeholder).size();
    Cache.Patterns.append(Pattern);
  }
  // The most specific key first: "Take %1:%2, peak %3, %4" before "take %1".
  std::stable_sort(Cache.Patterns.begin(), Cache.Patterns.end(),
                   [](const auto& A, const auto& B) { return A.Literal > B.Literal; });
  const QString Separator = Ini.ReadString(LanguageSection, QStringLiteral("DecimalSeparator"));
  if (!Separator.isEmpty())
    Cache.DecimalSeparator = UnquoteMessage(Separator);
  const QString DateFormat = Ini.ReadString(LanguageSection, QStringLiteral("DateFormat"));
  if (!DateFormat.isEmpty())
    Cache.DateFormat = DateFormat;
  return Cache;
}

} // namespace

void SetLanguageDir(const QString& ALangDir)
{
  LangDirName = ALangDir;
}

QString LanguageDir()
{
  return LangDirName;
}

QString LanguageFileName()
{
  const QString Folder = FindLanguageFolder(LangDirName);
  // A folder found under another case is used by its real name; with no match the asked name is
  // used as it is.
  return ProgramFolder() + QStringLiteral("Lang/") + (Folder.isEmpty() ? LangDirName : Folder) +
         QStringLiteral("/lang.ini");
}

QString FindLanguageFolder(const QString& AName)
{
  // A name that is empty, a dot entry or holds a slash or backslash is refused, so it cannot name
  // a folder outside Lang.
  if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String("..") ||
      AName.contains(QLatin1Char('/')) || AName.contains(QLatin1Char('\\')))
    return {};
  const QDir Lang(ProgramFolder() + QStringLiteral("Lang/"));
  // The exact name is tried first; only then are all folders, hidden ones included, compared
  // without case, the first in name order winning.
  if (QFileInfo(Lang.filePath(AName)).isDir())
    return AName;
  const QStringList Folders =
      Lang.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QString& Folder : Folders)
    if (Folder.compare(AName, Qt::CaseInsensitive) == 0)
      return Folder;
  return {};
}

namespace {

QString TranslateText(const QString& AEnglish, int ADepth)
{
  if (AEnglish.isEmpty())
    return AEnglish;
  const TLanguageCache& Language = CurrentLanguage();
  // A whole-text match wins over any pattern.
  const QString Translated = Language.Map.value(FoldCase(AEnglish));
  if (!Translated.isEmpty())
    return Translated;
  // A text built from a translatable one ("Saved as %1"): its parts go into the translation.
  if (ADepth > 2)
    return AEnglish;
  // Parts at depth 3 are still looked up in the map but are not matched against patterns again.
  // The first pattern that matches the whole text is used, and the sort puts those with the most
  // literal text first.
  for (const TLanguageCache::TPattern& Pattern : Language.Patterns) {
    const QRegularExpressionMatch M = Pattern.Match.match(AEnglish);
    if (!M.hasMatch())
      continue;
    QString Result;
    const QString& T = Pattern.Translation;
    // %N in the translation takes the group captured for placeholder N of the key, so placeholders
    // may be reordered: key "Take %1 of %2", translation "%2: take %1", text "Take 3 of 5" gives
    // "5: take 3". A %N the key lacks is copied as written.
    for (qsizetype I = 0; I < T.size(); ++I) {
      if (T.at(I) == QLatin1Char('%') && I + 1 < T.size() && T.at(I + 1) >= QLatin1Char('1') &&
          T.at(I + 1) <= QLatin1Char('9')) {
        const int Group = Pattern.Numbers.indexOf(T.at(I + 1).digitValue());
        if (Group >= 0) {
          // A reason filled in ("...: %1") may be a translatable text itself.
          Result += TranslateText(M.captured(Group + 1), ADepth + 1);
          ++I;
          continue;
        }
      }
      Result += T.at(I);
    }
    return Result;
  }
  return AEnglish;
}

} // namespace

QString TranslateText(const QString& AEnglish)
{
  // The public call locks once; the whole recursive translation runs under this lock.
  const QMutexLocker Locked(&LanguageLock());
  return TranslateText(AEnglish, 0);
}

QString LanguageName(const QString& AFolder)
{
  // Reads the file directly, not through the cache, so any language folder can be named; without a
  // Name the folder name is given.
  const QString Name =
      TIniFile(ProgramFolder() + QStringLiteral("Lang/") + AFolder + QStringLiteral("/lang.ini"))
          .ReadString(LanguageSection, QStringLiteral("Name"));
  return Name.isEmpty() ? AFolder : Name;
}

QString DecimalSeparator()
{
  const QMutexLocker Locked(&LanguageLock());
  return CurrentLanguage().DecimalSeparator;
}

QString FormatDecimal(double AValue, int ADecimals)
{
  // NaN and the infinities get fixed words, since they have no decimal point to replace.
  if (std::isnan(AValue))
    return QStringLiteral("nan");
  if (std::isinf(AValue))
    return AValue < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  // "+ 0.0" turns -0 into 0, so a silent meter does not show "-0.0".
  QString Text = QString::number(AValue + 0.0, 'f', qMax(0, ADecimals));
  // A small negative value rounds to "-0.0"; it is shown as "0.0".
  if (Text.startsWith(QLatin1Char('-')) &&
      Text.mid(1).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty())
    Text.remove(0, 1);
  // Example: -0.04 with 1 decimal gives "-0.0", whose sign goes since only zeros and a dot follow
  // it, and a separator of "," then makes "0,0".
  const QString Separator = DecimalSeparator();
  if (Separator != QLatin1String("."))
    Text.replace(QLatin1Char('.'), Separator);
  return Text;
}

QString FormatDate(const QDate& ADate)
{
  const QMutexLocker Locked(&LanguageLock());
  // The C locale keeps any month or day names in English whatever the system language; only the
  // format comes from the language file.
  return QLocale::c().toString(ADate, CurrentLanguage().DateFormat);
}

QString FormatDateTime(const QDateTime& ADateTime)
{
  // The time is always 24-hour HH:mm:ss; only the date part follows the language.
  return FormatDate(ADateTime.date()) + QLatin1Char(' ') +
         QLocale::c().toString(ADateTime.time(), QStringLiteral("HH:mm:ss"));
}

QStringList LanguageFolders()
{
  QStringList Result;
  const QDir Lang(ProgramFolder() + QStringLiteral("Lang/"));
  // Only folders holding a lang.ini are listed, in name order; unlike FindLanguageFolder, hidden
  // folders are left out.
  for (const QString& Folder : Lang.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    if (QFileInfo(Lang.filePath(Folder + QStringLiteral("/lang.ini"))).isFile())
      Result.append(Folder);
  return Result;
}

void LoadMessages()
{
  LoadMessages(LanguageFileName());
}

void LoadMessages(const QString& AFileName)
{
  const TIniFile File(AFileName);
  std::array<QString, MessageCount>& Messages = Table();
  // Every entry is written, so a message missing from this file reverts to its built-in text
  // instead of keeping the previous language's.
  for (int I = 0; I < MessageCount; ++I) {
    const QString Key = QStringLiteral("s%1").arg(I);
    QString Text = File.ValueExists(StringsSection, Key)
                       ? UnquoteMessage(File.ReadString(StringsSection, Key))
                       : BuiltIn(I);
    // A line break cannot be written in an INI value; translators write a tab instead.
    Text.replace(QLatin1Char('\t'), QLatin1Char('\n'));
    Messages[I] = Text;
  }
}

QString MessageText(int AIndex)
{
  // An index out of range gives an empty string.
  return AIndex >= 0 && AIndex < MessageCount ? Table()[AIndex] : QString();
}

QString BuiltInMessageText(int AIndex)
{
  return AIndex >= 0 && AIndex < MessageCount ? BuiltIn(AIndex) : QString();
}

QString UnquoteMessage(const QString& AValue)
{
  QString Result = AValue;
  // A leading quote is dropped, and a trailing one only along with it: "'abc'" gives abc, while
  // "abc'" stays as it is.
  if (Result.startsWith(QLatin1Char('\''))) {
    Result.remove(0, 1);
    if (Result.endsWith(QLatin1Char('\'')))
      Result.chop(1);
  }
  return Result;
}

QString UnquoteCaption(const QString& AValue)
{
  // Unlike UnquoteMessage, both quotes are needed; inside, a doubled quote stands for one, so
  // "'It''s'" gives It's.
  if (AValue.size() < 2 || !AValue.startsWith(QLatin1Char('\'')) ||
      !AValue.endsWith(QLatin1Char('\'')))
    return AValue;
  QString Result;
  Result.reserve(AValue.size() - 2);
  bool PreviousDropped = false;
  for (qsizetype I = 1; I < AValue.size() - 1; ++I) {
    const QChar C = AValue.at(I);
    if (C == QLatin1Char('\'') && !PreviousDropped) {
      PreviousDropped = true;
      continue;
    }
    Result.append(C);
    PreviousDropped = false;
  }
  return Result;
}

QString TFormTranslation::Translate(const QString& ADesigned) const
{
  // An empty result for a text the file does not translate, so the caller can keep its own.
  return FMap.value(FoldCase(ADesigned));
}

TFormTranslation TFormTranslation::Read(const QString& ASection)
{
  return Read(LanguageFileName(), ASection);
}

TFormTranslation TFormTranslation::Read(const QString& AFileName, const QString& ASection)
{
  TFormTranslation Result;
  const TIniFile File(AFileName);
  // The same map as the language cache, built again from this file, so a form can be read from a
  // file other than the current one.
  for (const QString& Key : File.ReadSection(TranslationSection)) {
    const QString Value = File.ReadString(TranslationSection, Key);
    const QString Folded = FoldCase(Key);
    if (!Value.isEmpty() && !Result.FMap.contains(Folded))
      Result.FMap.insert(Folded, Value);
  }
  for (const QString& Key : File.ReadSection(ASection)) {
    // The @ value is kept as written; every other caption is unquoted, with ~StringLoadError as
    // the default ReadString is given.
    if (Key == WindowKey)
      Result.FCaptions.append({Key, File.ReadString(ASection, Key)});
    else
      Result.FCaptions.append({Key, UnquoteCaption(File.ReadString(
                                        ASection, Key, QStringLiteral("~StringLoadError")))});
  }
  return Result;
}
