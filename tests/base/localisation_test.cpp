// The message table and the reading of window captions from lang.ini, with small language files
// in a temporary program folder, and the language files the program ships.
#include "base/data_folders.h"
#include "base/ini_file.h"
#include "base/localisation.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Converts to std::string so that EXPECT_EQ compares and prints plain text when a case fails.
std::string Str(const QString& AText)
{
  return AText.toStdString();
}

// A program folder of its own with Lang/<dir>/lang.ini files; the message table and the
// language folder are back to their start-up state afterwards.
class LocalisationTest : public ::testing::Test
{
protected:
  // The temporary folder becomes the program folder and "Xx" the language, so WriteLangFile's
  // default target is exactly the file that LanguageFileName and LoadMessages look at.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    InitProgramFolder(FDir.path());
    SetLanguageDir(QStringLiteral("Xx"));
  }
  // Loading messages from a file that does not exist brings back the built-in texts, as
  // MessageTableTakesTheLanguageFile shows, so no translated text leaks into the next test.
  void TearDown() override
  {
    SetLanguageDir(QStringLiteral("En"));
    LoadMessages(FDir.filePath(QStringLiteral("none.ini")));
    InitProgramFolder();
  }

  // An ASSERT here returns only from this helper, not from the calling test; Truncate makes a
  // second write for the same folder replace the first file rather than extend it.
  void WriteLangFile(const QByteArray& AContent, const QString& ALangDir = QStringLiteral("Xx"))
  {
    ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Lang/") + ALangDir));
    QFile File(FDir.filePath(QStringLiteral("Lang/") + ALangDir + QStringLiteral("/lang.ini")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(AContent);
  }

  // Removed with everything in it when the fixture is destroyed.
  QTemporaryDir FDir;
};

TEST(LocalisationQuotes, MessageAndCaptionRules)
{
  struct TCase
  {
    const char* Value;
    const char* Message;
    const char* Caption;
  };
  // Message rule: a leading quote is dropped, then a trailing one if present; inner quotes stay,
  // so "'Don''t'" keeps "Don''t". Caption rule: only a value quoted at both ends is unquoted, then
  // "''" becomes one quote and a lone quote is dropped, e.g. "'a'''b'" gives the inner a'''b,
  // where the first pair becomes ' and the third quote vanishes, leaving "a'b".
  const TCase Cases[] = {
      {"plain", "plain", "plain"},
      {"'quoted'", "quoted", "quoted"},
      {"'open", "open", "'open"},
      {"close'", "close'", "close'"},
      {"'", "", "'"},
      {"''", "", ""},
      // Inside a quoted caption two quotes give one and a lone quote disappears.
      {"'Don''t'", "Don''t", "Don't"},
      {"'Don't'", "Don't", "Dont"},
      {"'a'''b'", "a'''b", "a'b"},
      {"''''", "''", "'"},
      {"'  padded  '", "  padded  ", "  padded  "},
      {"", "", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    EXPECT_EQ(Str(UnquoteMessage(QString::fromUtf8(Case.Value))), Case.Message);
    EXPECT_EQ(Str(UnquoteCaption(QString::fromUtf8(Case.Value))), Case.Caption);
  }
}

TEST_F(LocalisationTest, LanguageFileIsInTheLanguageFolderOfTheProgramFolder)
{
  // ProgramFolder evidently ends with a separator, since the expected name is joined without one.
  EXPECT_EQ(Str(LanguageFileName()), Str(ProgramFolder() + "Lang/Xx/lang.ini"));
}

TEST_F(LocalisationTest, LanguageFolderIsFoundWhateverItsLetterCase)
{
  WriteLangFile("[Strings]\r\ns31=Sicher?\r\n", QStringLiteral("De"));
  ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Lang/PT")));
  ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Lang/pt")));
  const struct
  {
    const char* Name;
    const char* Folder;
  } Cases[] = {
      {"De", "De"}, {"de", "De"}, {"DE", "De"}, {"pt", "pt"},       {"Pt", "PT"}, // name order
      {"Fr", ""},   {"", ""},     {"..", ""},   {"../Lang/De", ""},
  };
  // The lookup ignores letter case but an exact name wins ("pt" finds "pt" although "PT" exists),
  // and only direct folder names count, so "..", a relative path or an empty name find nothing.
  for (const auto& Case : Cases)
    EXPECT_EQ(Str(FindLanguageFolder(QString::fromUtf8(Case.Name))), Case.Folder) << Case.Name;

  // A language chosen as "de" reads the shipped De folder's file.
  SetLanguageDir(QStringLiteral("de"));
  // The chosen "de" is resolved to the folder as it is spelled on disk.
  EXPECT_EQ(Str(LanguageFileName()), Str(ProgramFolder() + "Lang/De/lang.ini"));
  LoadMessages();
  EXPECT_EQ(Str(MessageText(MsgAreYouSure)), "Sicher?");
}

TEST_F(LocalisationTest, MessageTableWithoutLanguageFileHoldsTheBuiltInTexts)
{
  LoadMessages();
  EXPECT_EQ(Str(MessageText(MsgAreYouSure)), "Are you sure?");
  for (int I = 0; I < MessageCount; ++I)
    EXPECT_EQ(MessageText(I), BuiltInMessageText(I)) << I;
  // Indices outside 0 to MessageCount - 1 give an empty text rather than failing.
  EXPECT_TRUE(MessageText(-1).isEmpty());
  EXPECT_TRUE(MessageText(MessageCount).isEmpty());
}

TEST_F(LocalisationTest, MessageTableTakesTheLanguageFile)
{
  WriteLangFile("[strings]\r\n"
                "S31='Bist du sicher?'\r\n"
                "s0=First\tline\tbreaks\r\n"
                "s1='keeps a quote''\r\n"
                "s2=\r\n"
                "s79=last\r\n"
                "s80=beyond the table\r\n"
                "s031=leading zero is another key\r\n"
                "[Other]\r\n"
                "s3=not in Strings\r\n");
  // Section and key names are matched without regard to case ("[strings]", "S31"), tabs in a value
  // become line breaks, and "s031" is a key of its own, so message 31 comes from "S31" only;
  // "[Other]" is never read for messages.
  LoadMessages();
  EXPECT_EQ(Str(MessageText(31)), "Bist du sicher?");
  EXPECT_EQ(Str(MessageText(0)), "First\nline\nbreaks");
  EXPECT_EQ(Str(MessageText(1)), "keeps a quote'");
  // Present but empty replaces the built-in text; absent keeps it.
  EXPECT_EQ(Str(MessageText(2)), "");
  EXPECT_EQ(Str(MessageText(3)), Str(BuiltInMessageText(3)));
  EXPECT_EQ(Str(MessageText(79)), "last");

  // Loading again from a language without the file brings the built-in texts back.
  SetLanguageDir(QStringLiteral("Missing"));
  // A language whose file is missing resets every entry, not just those the earlier file changed.
  LoadMessages();
  EXPECT_EQ(Str(MessageText(31)), "Are you sure?");
  EXPECT_EQ(Str(MessageText(0)), Str(BuiltInMessageText(0)));
}

TEST_F(LocalisationTest, FormTranslationReadsTheSharedMapAndTheWindowSection)
{
  WriteLangFile("\xEF\xBB\xBF"
                "[TranslationStrings]\n"
                "OK=Gut\n"
                "cancel=Abbrechen\n"
                "Cancel=second occurrence does not count\n"
                "Empty=\n"
                "Ändern=Change\n"
                "[MicDSP.Captions]\n"
                "@='Title in quotes'\n"
                "Button1='Don''t'\n"
                "Label1=plain\n"
                "[Other.Captions]\n"
                "Button9=elsewhere\n");
  // The section name is matched without regard to case; the byte-order mark at the file's start
  // does not spoil the first section header.
  const TFormTranslation Translation = TFormTranslation::Read(QStringLiteral("micdsp.captions"));
  EXPECT_EQ(Str(Translation.Translate("ok")), "Gut");
  EXPECT_EQ(Str(Translation.Translate("CANCEL")), "Abbrechen");
  EXPECT_EQ(Str(Translation.Translate(QString::fromUtf8("äNDERN"))), "Change");
  EXPECT_EQ(Str(Translation.Translate("Empty")), "");
  // An empty translation and an unknown key both give "", so callers cannot tell them apart from
  // the result alone.
  EXPECT_EQ(Str(Translation.Translate("unknown")), "");

  // Captions keep file order; "Cancel" after "cancel" is not a second entry, because among keys
  // that differ only in case the first one counts.
  ASSERT_EQ(Translation.Captions().size(), 3);
  EXPECT_EQ(Str(Translation.Captions().at(0).Name), "@");
  // The title is used as it stands.
  EXPECT_EQ(Str(Translation.Captions().at(0).Caption), "'Title in quotes'");
  EXPECT_EQ(Str(Translation.Captions().at(1).Name), "Button1");
  EXPECT_EQ(Str(Translation.Captions().at(1).Caption), "Don't");
  EXPECT_EQ(Str(Translation.Captions().at(2).Caption), "plain");

  EXPECT_TRUE(TFormTranslation::Read(QStringLiteral("Missing.Captions")).Captions().isEmpty());
  SetLanguageDir(QStringLiteral("Missing"));
  // With no language file at all the whole translation reports empty, not only its captions.
  EXPECT_TRUE(TFormTranslation::Read(QStringLiteral("MicDSP.Captions")).IsEmpty());
}

// Every shipped language translates the same captions as the English file, which holds the
// designed texts of the translated windows.
TEST_F(LocalisationTest, ShownTextsAreTranslatedWithThePartsFilledIn)
{
  WriteLangFile("[TranslationStrings]\n"
                "Saved as %1.=Gespeichert als %1.\n"
                "Saved as %1, but Vexmo did not insert it: %2=%1 gespeichert, nicht eingefügt: %2\n"
                "The station stopped answering.=Der Sender antwortet nicht mehr.\n"
                "take %1=Aufnahme %1\n"
                "Take %1:%2, peak %3=Aufnahme %1:%2, Spitze %3\n"
                "%1 before %2=%2 nach %1\n"
                "Gain (%1) [dB]*=Verstärkung (%1) [dB]*\n"
                "Empty=\n"
                "%1=everything\n");
  // Each %n in a key matches any text, filled-in parts are looked up again on their own, and a
  // translation may reorder them; brackets, parentheses and "*" in a key are matched literally.
  // Both "take %1" and "Take %1:%2, peak %3" fit "Take 0:03, peak -1.0 dBFS"; the second has more
  // fixed text and wins.
  const struct
  {
    const char* Shown;
    const char* Expected;
  } Cases[] = {
      {"The station stopped answering.", "Der Sender antwortet nicht mehr."},
      {"THE STATION STOPPED ANSWERING.", "Der Sender antwortet nicht mehr."},
      {"Saved as take.flac.", "Gespeichert als take.flac."},
      // A reason filled in is translated as well.
      {"Saved as a.flac, but Vexmo did not insert it: The station stopped answering.",
       "a.flac gespeichert, nicht eingefügt: Der Sender antwortet nicht mehr."},
      // The key with more fixed words wins over one that fits as well.
      {"Take 0:03, peak -1.0 dBFS", "Aufnahme 0:03, Spitze -1.0 dBFS"},
      {"take 0:03", "Aufnahme 0:03"},
      {"A before B", "B nach A"},
      {"Gain (4) [dB]*", "Verstärkung (4) [dB]*"},
      // No key, an empty translation, a key of nothing but a placeholder: the text stays.
      {"Saved as", "Saved as"},
      {"Empty", "Empty"},
      {"Something else", "Something else"},
      {"", ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(Str(TranslateText(QString::fromUtf8(Case.Shown))), Case.Expected) << Case.Shown;

  // Another language: its file is read, not the remembered one.
  WriteLangFile("[TranslationStrings]\nThe station stopped answering.=Zweite\n",
                QStringLiteral("Yy"));
  SetLanguageDir(QStringLiteral("Yy"));
  // Switching language reads the new file rather than a cached table.
  EXPECT_EQ(Str(TranslateText(QStringLiteral("The station stopped answering."))), "Zweite");
  SetLanguageDir(QStringLiteral("None"));
  // A missing language file leaves the text as shown.
  EXPECT_EQ(Str(TranslateText(QStringLiteral("The station stopped answering."))),
            "The station stopped answering.");
}

TEST_F(LocalisationTest, NumbersAndDatesFollowTheLanguageNotTheLocale)
{
  const QLocale Before;
  // German desktop locale, to prove FormatDecimal ignores it and reads DecimalSeparator from the
  // language file instead.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  WriteLangFile("[Language]\nName=Deutsch\nDecimalSeparator=,\nDateFormat=dd.MM.yyyy\n",
                QStringLiteral("De"));
  WriteLangFile("[Language]\nName=English\n", QStringLiteral("En"));
  const QDate Day(2026, 12, 13);
  const struct
  {
    const char* Language;
    double Value;
    int Decimals;
    const char* Expected;
  } Cases[] = {
      {"En", -18.24, 1, "-18.2"}, {"De", -18.24, 1, "-18,2"},   {"De", 5.0, 1, "5,0"},
      {"De", 0.125, 2, "0,13"},   {"De", 12.0, 0, "12"},        {"De", -0.04, 1, "0,0"},
      {"En", -0.0, 1, "0.0"},     {"De", -INFINITY, 1, "-inf"},
  };
  // Rounding examples: 0.125 to two places gives "0,13"; -0.04 to one place gives "0,0" with no
  // minus sign, as does -0.0; negative infinity prints as "-inf".
  for (const auto& Case : Cases) {
    SetLanguageDir(QString::fromLatin1(Case.Language));
    EXPECT_EQ(Str(FormatDecimal(Case.Value, Case.Decimals)), Case.Expected)
        << Case.Language << " " << Case.Value;
  }
  SetLanguageDir(QStringLiteral("De"));
  EXPECT_EQ(Str(FormatDate(Day)), "13.12.2026");
  EXPECT_EQ(Str(FormatDateTime(QDateTime(Day, QTime(9, 5, 7)))), "13.12.2026 09:05:07");
  EXPECT_EQ(Str(LanguageName(QStringLiteral("De"))), "Deutsch");
  SetLanguageDir(QStringLiteral("En"));
  // The En file has no DateFormat, so this is the default day/month/year form.
  EXPECT_EQ(Str(FormatDate(Day)), "13/12/2026");
  // A language without a file: "." and the default date, whatever the desktop's locale.
  SetLanguageDir(QStringLiteral("Gone"));
  EXPECT_EQ(Str(FormatDecimal(2.5, 1)), "2.5");
  EXPECT_EQ(Str(LanguageName(QStringLiteral("Gone"))), "Gone");
  // Only folders under Lang are listed, sorted by name; "Gone" and "Xx" were never created here.
  EXPECT_EQ(Str(LanguageFolders().join(QLatin1Char(','))), "De,En");
  // Restored even after a failed case, since EXPECT does not end the test.
  QLocale::setDefault(Before);
}

TEST(ShippedLanguages, EveryTranslationKeepsItsPlaceholders)
{
  const QString LangFolder = QStringLiteral(VEXMO_BIN_DIR "Lang/");
  const TIniFile English(LangFolder + QStringLiteral("En/lang.ini"));
  const QString Section = QStringLiteral("TranslationStrings");
  const QStringList Keys = English.ReadSection(Section);
  EXPECT_GT(Keys.size(), 200);
  const QRegularExpression Placeholder(QStringLiteral("%[1-9]"));
  // Sorted so that a translation may place the placeholders in another order, as "%2 nach %1"
  // does.
  const auto Placeholders = [&](const QString& AText) {
    QStringList Result;
    for (const QRegularExpressionMatch& M : Placeholder.globalMatch(AText))
      Result << M.captured();
    Result.sort();
    return Result;
  };
  for (const QString& Language : QDir(LangFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (Language == QLatin1String("En"))
      continue;
    SCOPED_TRACE(Str(Language));
    const TIniFile Translated(LangFolder + Language + QStringLiteral("/lang.ini"));
    // The English file lists what there is to translate, and nothing else is translated.
    QStringList Missing, Unknown;
    // ReadString gives an empty string for an absent key as well, so absent and empty both count
    // as missing.
    for (const QString& Key : Keys)
      if (Translated.ReadString(Section, Key).isEmpty())
        Missing << Key;
    for (const QString& Key : Translated.ReadSection(Section)) {
      if (!English.ValueExists(Section, Key))
        Unknown << Key;
      EXPECT_EQ(Placeholders(Translated.ReadString(Section, Key)), Placeholders(Key)) << Str(Key);
    }
    EXPECT_EQ(Str(Missing.join(QLatin1Char('\n'))), "");
    EXPECT_EQ(Str(Unknown.join(QLatin1Char('\n'))), "");
    EXPECT_FALSE(
        Translated.ReadString(QStringLiteral("Language"), QStringLiteral("Name")).isEmpty());
  }
}

TEST(ShippedLanguages, CoverEveryTranslatedWindow)
{
  const QString LangFolder = QStringLiteral(VEXMO_BIN_DIR "Lang/");
  const TIniFile English(LangFolder + QStringLiteral("En/lang.ini"));
  const QStringList Windows = {"MicDSP.Captions", "DSPAdd.Captions", "PluginFolders.Captions"};
  struct TDesigned
  {
    const char* Section;
    const char* Name;
    const char* Caption;
  };
  const TDesigned Designed[] = {
      {"MicDSP.Captions", "@", "DSP"},
      {"MicDSP.Captions", "Button1", "OK"},
      {"DSPAdd.Captions", "@", "DSP"},
      {"DSPAdd.Captions", "Label45", "Winamp DSP plug-ins"},
      {"DSPAdd.Captions", "chVstplugins", "VST plug-ins"},
      {"DSPAdd.Captions", "chLV2plugins", "LV2 plug-ins"},
      {"DSPAdd.Captions", "Button4", "Refresh list"},
      {"DSPAdd.Captions", "Button3", "Plugin folders..."},
      {"DSPAdd.Captions", "Button1", "OK"},
      {"DSPAdd.Captions", "Button2", "Cancel"},
      {"PluginFolders.Captions", "@", "Plugin Location"},
      {"PluginFolders.Captions", "Label1", "Winamp DSP plugins"},
      {"PluginFolders.Captions", "Label27", "open folder"},
      {"PluginFolders.Captions", "Button1", "..."},
      {"PluginFolders.Captions", "Label3", "VST plugins"},
      {"PluginFolders.Captions", "Label2", "open folder"},
      {"PluginFolders.Captions", "Button2", "..."},
      {"PluginFolders.Captions", "Button3", "OK"},
      {"PluginFolders.Captions", "Button4", "Cancel"},
  };
  for (const TDesigned& Text : Designed)
    EXPECT_EQ(Str(English.ReadString(Text.Section, Text.Name)), Text.Caption)
        << Text.Section << " " << Text.Name;
  int Keys = 0;
  for (const QString& Window : Windows)
    Keys += English.ReadSection(Window).size();
  // The key count equals the designed list, so the English windows hold no caption beyond those
  // checked above.
  EXPECT_EQ(Keys, static_cast<int>(std::size(Designed)));

  const QStringList Languages = QDir(LangFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  EXPECT_TRUE(Languages.contains("En"));
  EXPECT_GE(Languages.size(), 2);
  for (const QString& Language : Languages) {
    SCOPED_TRACE(Str(Language));
    const QString File = LangFolder + Language + QStringLiteral("/lang.ini");
    const TIniFile Translated(File);
    for (const QString& Window : Windows) {
      QStringList Expected = English.ReadSection(Window);
      QStringList Actual = Translated.ReadSection(Window);
      // Key names are lowered and sorted because caption lookup ignores case and order, so only
      // the set of names must agree.
      for (QStringList* List : {&Expected, &Actual})
        for (QString& Key : *List)
          Key = Key.toLower();
      std::sort(Expected.begin(), Expected.end());
      std::sort(Actual.begin(), Actual.end());
      EXPECT_EQ(Actual, Expected) << Str(Window);
      for (const QString& Key : Translated.ReadSection(Window))
        EXPECT_FALSE(Translated.ReadString(Window, Key).isEmpty()) << Str(Window + " " + Key);
    }
    // Each shipped file must also give a message table, here checked for one entry; En is included
    // in this loop.
    LoadMessages(File);
    EXPECT_FALSE(MessageText(MsgAreYouSure).isEmpty());
  }
  // A path that does not exist returns the table to its built-in texts for later tests.
  LoadMessages(LangFolder + QStringLiteral("none/lang.ini"));
}

} // namespace
