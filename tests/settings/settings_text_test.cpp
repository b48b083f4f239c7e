// The settings text form: exact bytes written, the grammar read, and how a file is applied.
// Expected texts are written by hand from the format rules.
#include "base/data_folders.h"
#include "settings/connection_settings.h"
#include "settings/player_ini.h"
#include "settings/settings_text.h"
#include "settings/system_ini.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The writer ends lines with CR LF, so expected texts are typed with "\n" and converted here.
// Every "\n" becomes "\r\n", so a literal that already holds "\r\n" would come out as "\r\r\n".
QByteArray Crlf(const char* AText)
{
  QByteArray Text(AText);
  Text.replace("\n", "\r\n");
  return Text;
}

// A literal with its NUL bytes.
template <size_t N> QByteArray Bytes(const char (&AText)[N])
{
  // N counts the literal's terminating NUL, so N - 1 keeps every byte, embedded NULs included, and
  // drops only the final one. For example, Bytes("a\0b") has N = 4 and gives 3 bytes, where the
  // const char* constructor would stop at the first NUL.
  return QByteArray(AText, N - 1);
}

// Both overloads turn texts into std::string, so a failing EXPECT_EQ prints the two texts in full.
std::string Str(const QByteArray& AText)
{
  return AText.toStdString();
}

std::string Str(const QString& AText)
{
  return AText.toStdString();
}

// The system record resolves its language folder against the program folder; an empty temporary
// program folder makes that "En".
class SettingsTextTest : public ::testing::Test
{
protected:
  // Each test gets a new, empty program folder. The ASSERT stops the test before any folder is set
  // up if the temporary directory could not be made.
  void SetUp() override
  {
    ASSERT_TRUE(FProgramDir.isValid());
    InitProgramFolder(FProgramDir.path());
    InitDataFolder();
  }

  // QTemporaryDir deletes its directory when destroyed, so the folder lasts only as long as one
  // test's fixture.
  QTemporaryDir FProgramDir;
};

// A record with one property of each kind, so that every value form can be checked on its own.
enum TColour : int
{
  // The enumerators take 0, 1 and 2, in the same order as the names in EnumType. With Colour =
  // clBlue the text says "clBlue", so the name list must keep this order.
  clRed,
  clGreen,
  clBlue,
};
// This overload is picked by the argument type TColour and gives the record its enumeration names.
// The reader matches these names without regard to letter case, so "CLGREEN" reads as clGreen.
const TEnumType& EnumType(TColour)
{
  // The function-local static is built once and shared by every call.
  static const TEnumType Type{"TColour", {"clRed", "clGreen", "clBlue"}};
  return Type;
}

// The record and its field initialisers are shaped so that each write rule shows on its own.
// Count, Mask and Colour declare defaults equal to their initialisers, so a fresh record omits
// them. Flag and Columns declare none, so they are written even at false or empty.
class TKindsRecord : public TSettingsRecord
{
public:
  QString ClassName() const override { return QStringLiteral("TKindsRecord"); }
  void DefineProperties(TPropertyList& AList) override
  {
    // The base call comes first and adds Name and Tag. The tests show Tag written before Count, in
    // the order of the calls.
    TSettingsRecord::DefineProperties(AList);
    // The third argument is the declared default. A value equal to it is not written, and here it
    // matches the field's initialiser of 5.
    AList.Integer("Count", &Count, 5);
    AList.Unsigned("Mask", &Mask, 0);
    // A Boolean with no declared default is written even when false: the fresh record's text holds
    // "Flag = False".
    AList.Boolean("Flag", &Flag);
    AList.Enumeration("Colour", &Colour, clRed);
    AList.String("Text", &Text);
    AList.Double("Ratio", &Ratio);
    AList.Single("Level", &Level);
    AList.StringList("Lines", &Lines);
    // A collection is written even when empty, as "Columns = <>".
    AList.Collection("Columns", &Columns);
    // Without a setter: neither written nor read.
    AList.Integer(
        "Computed", [] { return 42; }, nullptr);
  }

  qint32 Count = 5;
  quint32 Mask = 0;
  bool Flag = false;
  TColour Colour = clRed;
  QString Text;
  double Ratio = 0;
  float Level = 0;
  QStringList Lines;
  TMyColumns Columns;
};

// Properties appear in declaration order, indented two blanks per level. Each collection item sits
// between "item" and "end", and the closing ">" follows the last "end". The empty strings Server,
// User and Pass are left out.
TEST_F(SettingsTextTest, WritesTheExampleFileExactly)
{
  TSettings Record;
  Record.SetPort(9000);
  TMyColumn* First = Record.PlaylistCols().Add();
  First->SetWidth(40);
  First->SetPos(0);
  First->SetVisible(true);
  TMyColumn* Second = Record.PlaylistCols().Add();
  Second->SetWidth(300);
  Second->SetPos(1);
  Second->SetVisible(true);

  EXPECT_EQ(Str(WriteSettingsText(Record)), Str(Crlf("object TSettings\n"
                                                     "  TLS = False\n"
                                                     "  Port = 9000\n"
                                                     "  PlaylistCols = <\n"
                                                     "    item\n"
                                                     "      Width = 40\n"
                                                     "      Pos = 0\n"
                                                     "      Visible = True\n"
                                                     "    end\n"
                                                     "    item\n"
                                                     "      Width = 300\n"
                                                     "      Pos = 1\n"
                                                     "      Visible = True\n"
                                                     "    end>\n"
                                                     "end\n")));
}

// TLS and Port are written even at False and 0, and an empty collection still gets its "<>" line.
TEST_F(SettingsTextTest, FreshConnectionSettingsWriteOnlyTheAlwaysWrittenLines)
{
  TSettings Record;
  EXPECT_EQ(Str(WriteSettingsText(Record)), Str(Crlf("object TSettings\n"
                                                     "  TLS = False\n"
                                                     "  Port = 0\n"
                                                     "  PlaylistCols = <>\n"
                                                     "end\n")));
}

TEST_F(SettingsTextTest, FreshSystemSettingsText)
{
  // A fresh record's values fill the whole expected text below: 12 EQ bands, 4 inputs, and a
  // program folder from SetUp.
  TSystemIni Record;
  QByteArray Expected = "object TSystemIni\n"
                        "  AllowWinampPlugins = False\n"
                        "  AllowVstPlugins = False\n"
                        "  VSTFolder.Strings = (\n"
                        "    '/usr/lib/vst/')\n"
                        "  BandsNum = 10\n"
                        "  EQBands = <";
  for (const char* Frequency :
       {"31", "62", "125", "250", "500", "1000", "2000", "4000", "8000", "16000", "18000", "20000"})
    Expected += QByteArray("\n    item\n      CenterFreq = ") + Frequency + "\n    end";
  Expected += ">\n"
              "  Bandwidth = 2.500000000000000000\n"
              "  EQRange = 10\n"
              "  LangDir = 'En'\n"
              "  Inputs = <\n"
              "    item\n"
              "      DevType = odMixer\n"
              "      Method = -2\n"
              "      MixerSrc = 0\n"
              "      Stereo = False\n"
              "      KeepAlive = True\n"
              "    end";
  // The first input differs: Method -2, Stereo False, KeepAlive True. The three others, for I = 1
  // to 3, share one set of values, so the fresh record has 4 inputs.
  for (int I = 1; I < 4; ++I)
    Expected += "\n    item\n"
                "      DevType = odMixer\n"
                "      Method = -1\n"
                "      MixerSrc = 0\n"
                "      Stereo = True\n"
                "      KeepAlive = False\n"
                "    end";
  Expected += ">\n"
              "  ScreenReaderMode = False\n"
              "  ScreenReaderVSTTextUI = False\n"
              "  StreamUserAgent = 'Airlume'\n"
              "end\n";
  EXPECT_EQ(Str(WriteSettingsText(Record)), Str(Crlf(Expected.constData())));
}

TEST_F(SettingsTextTest, ChainStageText)
{
  TPlayerIni Record;
  // The first stage is set through SetT. The second gets only plugin type, path and preset, yet it
  // is written with T = dspPlugin, State = psOff and IntDSPKind = dspEqualizer, the values a new
  // item carries.
  TDSPItemC* Stage = Record.MicDSPList().Add();
  Stage->SetT(dspIntegrated);
  Stage->SetDispName("Equalizer");
  Stage->SetIntDSPKind(dspCompressor);
  Stage->SetState(psActive);
  // The third parameter is empty and is still written as its own item ''.
  Stage->Params() << "4"
                  << "-20"
                  << "";
  TDSPItemC* Plugin = Record.MicDSPList().Add();
  Plugin->SetPluginType(ptVST);
  Plugin->SetPluginPath("/usr/lib/vst/MaGigaverb.so");
  Plugin->SetPresetName("Hall");

  EXPECT_EQ(Str(WriteSettingsText(Record)),
            Str(Crlf("object TPlayerIni\n"
                     "  VoiceTracksFolder = '\\VoiceTracks\\'\n"
                     "  MicDSPList = <\n"
                     "    item\n"
                     "      T = dspIntegrated\n"
                     "      Params.Strings = (\n"
                     "        '4'\n"
                     "        '-20'\n"
                     "        '')\n"
                     "      DispName = 'Equalizer'\n"
                     "      PluginType = ptDSP\n"
                     "      State = psActive\n"
                     "      IntDSPKind = dspCompressor\n"
                     "    end\n"
                     "    item\n"
                     "      T = dspPlugin\n"
                     "      PluginPath = '/usr/lib/vst/MaGigaverb.so'\n"
                     "      PluginType = ptVST\n"
                     "      State = psOff\n"
                     "      IntDSPKind = dspEqualizer\n"
                     "      PresetName = 'Hall'\n"
                     "    end>\n"
                     "end\n")));
}

// First every property is at its default or empty. Then every property is changed at once, so each
// value form shows in a single text.
TEST_F(SettingsTextTest, OmissionRulesAndValueForms)
{
  TKindsRecord Record;
  // Everything at its default or empty: only the properties without a declared default remain.
  EXPECT_EQ(Str(WriteSettingsText(Record)), Str(Crlf("object TKindsRecord\n"
                                                     "  Flag = False\n"
                                                     "  Columns = <>\n"
                                                     "end\n")));

  // The name never appears as a property. It goes into the header as "object Main: TKindsRecord".
  Record.SetName("Main");
  Record.SetTag(-7);
  // This is written as -2147483647 - 1 because the literal 2147483648 does not fit an int. The
  // text must show the full 32-bit minimum, -2147483648.
  Record.Count = -2147483647 - 1;
  // An unsigned value is written in its signed 32-bit form: 0xFFFFFFFE appears as "Mask = -2".
  Record.Mask = 0xFFFFFFFEu;
  Record.Flag = true;
  Record.Colour = clBlue;
  Record.Text = "x";
  Record.Ratio = -10;
  // 0.3f widened to double is 0.300000011920929..., so the written digits show the float's
  // precision and not 0.3.
  Record.Level = 0.3f;
  Record.Lines << "one"
               << "";
  // A new column carries Width 0, Pos -1 and Visible False, and all three are written.
  Record.Columns.Add();
  EXPECT_EQ(Str(WriteSettingsText(Record)), Str(Crlf("object Main: TKindsRecord\n"
                                                     "  Tag = -7\n"
                                                     "  Count = -2147483648\n"
                                                     "  Mask = -2\n"
                                                     "  Flag = True\n"
                                                     "  Colour = clBlue\n"
                                                     "  Text = 'x'\n"
                                                     "  Ratio = -10.000000000000000000\n"
                                                     "  Level = 0.300000011920929000\n"
                                                     "  Lines.Strings = (\n"
                                                     "    'one'\n"
                                                     "    '')\n"
                                                     "  Columns = <\n"
                                                     "    item\n"
                                                     "      Width = 0\n"
                                                     "      Pos = -1\n"
                                                     "      Visible = False\n"
                                                     "    end>\n"
                                                     "end\n")));
}

TEST_F(SettingsTextTest, FloatForms)
{
  // Each case pairs a value with its exact text. The cases show up to 16 significant digits,
  // padded with zeros to 18 decimals. For example, 1.0 / 3 gives 16 threes and then "00". Digits
  // beyond the 18th decimal are lost: 4e-19 gives zero with no minus sign, while 6e-19 rounds up
  // to 1 in the last place. 1234567890123456 stays fixed, but 1e17 switches to the exponent form
  // with no trailing zeros.
  const struct
  {
    double Value;
    const char* Text;
  } Cases[] = {
      {2.5, "2.500000000000000000"},
      {-10, "-10.000000000000000000"},
      {static_cast<double>(0.3f), "0.300000011920929000"},
      {0.1, "0.100000000000000000"},
      {1.0 / 3, "0.333333333333333300"},
      {2.0 / 3, "0.666666666666666600"},
      {123456789.123456789, "123456789.123456800000000000"},
      {1234567890123456.0, "1234567890123456.000000000000000000"},
      {0.00123456789012345678, "0.001234567890123457"},
      {1.5e-5, "0.000015000000000000"},
      {1.23456789e-10, "0.000000000123456789"},
      {6e-19, "0.000000000000000001"},
      {4e-19, "0.000000000000000000"},
      {-4e-19, "0.000000000000000000"},
      {1e17, "1E17"},
      {-1.25e20, "-1.25E20"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(Str(FormatSettingsFloat(Case.Value)), Case.Text) << Case.Value;
}

TEST_F(SettingsTextTest, StringForms)
{
  const QString A64(64, QLatin1Char('a'));
  // Printable ASCII stays inside quotes, and so does 127. A quote, a control character or anything
  // from 128 up is written as a #code outside the quotes. A character outside the basic plane is
  // written as its two UTF-16 units.
  const struct
  {
    QString Value;
    const char* Text;
  } Cases[] = {
      {"it's", "  Server = 'it'#39's'\n"},
      {"a\r\nb", "  Server = 'a'#13#10'b'\n"},
      {QString::fromUtf8("Z\xC3\xA9"), "  Server = 'Z'#233\n"},
      {"'", "  Server = #39\n"},
      {QString(QChar(127)) + QChar(128) + "~", "  Server = '\x7F'#128'~'\n"},
      {QString::fromUtf8("\xF0\x9F\x8E\xA4"), "  Server = #55356#57252\n"},
      {A64, "  Server = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'\n"},
      {A64 + "b", "  Server = \n"
                  "    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +\n"
                  "    'b'\n"},
      // An escaped character counts as one; the split comes after the 64th character.
      {QString(63, QLatin1Char('a')) + "'bc",
       "  Server = \n"
       "    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'#39 +\n"
       "    'bc'\n"},
      {QString(62, QLatin1Char('a')) + "\t\t\tx",
       "  Server = \n"
       "    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'#9#9 +\n"
       "    #9'x'\n"},
      {A64 + A64 + A64.left(2),
       "  Server = \n"
       "    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +\n"
       "    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +\n"
       "    'aa'\n"},
  };
  // Each case is also read back, so the exact written form must parse to the same string.
  for (const auto& Case : Cases) {
    TSettings Record;
    Record.SetServer(Case.Value);
    // Server is the first property, so its line comes before the TLS, Port and PlaylistCols lines
    // that a fresh record always writes.
    const QByteArray Expected = Crlf((QByteArray("object TSettings\n") + Case.Text +
                                      "  TLS = False\n  Port = 0\n  PlaylistCols = <>\nend\n")
                                         .constData());
    const QByteArray Text = WriteSettingsText(Record);
    EXPECT_EQ(Str(Text), Str(Expected)) << Str(Case.Value);

    TSettings Back;
    ASSERT_FALSE(ReadSettingsText(Back, Text).Failed());
    EXPECT_EQ(Back.Server(), Case.Value);
  }
}

TEST_F(SettingsTextTest, LongStringInsideAStringList)
{
  TSystemIni Record;
  // 65 characters are one over the 64 that fit, so the single list item has to split.
  Record.SetVSTFolder({QString(65, QLatin1Char('v'))});
  const QByteArray Text = WriteSettingsText(Record);
  // The list item's line stays with its indentation only; the string starts one level deeper.
  EXPECT_TRUE(Text.contains(
      Crlf("  VSTFolder.Strings = (\n"
           "    \n"
           "      'vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv' +\n"
           "      'v')\n")))
      << Str(Text);
  TSystemIni Back;
  ASSERT_FALSE(ReadSettingsText(Back, Text).Failed());
  EXPECT_EQ(Back.VSTFolder(), Record.VSTFolder());
}

// The reader takes the header's class name as given: TSomethingElse still loads into TSettings.
// Names that TSettings lacks, such as Flags, Data, Lines and Ref, are skipped, but their values
// must still parse. The dangling quote after END shows nothing past the end is read.
TEST_F(SettingsTextTest, ReadsTheRarerGrammar)
{
  // Keywords in other letter case, an object name and order modifier, strings joined with "+"
  // across lines, doubled quotes, #$hex codes, hexadecimal integers, floats with exponent and
  // suffix, sets, binary data, nested lists, dotted identifiers, tabs and blanks at line ends.
  const QByteArray Text = "OBJECT Main: TSomethingElse [3]  \r\n"
                          "  server = 'lo' +  \r\n"
                          "\t 'cal'#$68'ost'\r\n"
                          "  TLS = true   \r\n"
                          "  Port = $1F90\r\n"
                          "  User = 'it''s'#32'me'\n"
                          "  Pass = #80'w'#100\r\n"
                          "  Flags = [fsBold, fsItalic]\r\n"
                          "  Flags2 = []\r\n"
                          "  Data = {00 ff\r\n 10AB}\r\n"
                          "  Lines.Strings = (1 2.5 'a' (nested [x]) ident.sub)\r\n"
                          "  Ref = Form1.Button1\r\n"
                          "  Money = 12.5c\r\n"
                          "  When = 45000.25d\r\n"
                          "  playlistcols = <\r\n"
                          "    ITEM [0]\r\n"
                          "      width = 10\r\n"
                          "      Visible = TRUE\r\n"
                          "    END\r\n"
                          "    item\r\n"
                          "      Pos = 2\r\n"
                          "    end>\r\n"
                          "END\r\n"
                          "whatever follows is not read '";
  TSettings Record;
  const TSettingsError Error = ReadSettingsText(Record, Text);
  ASSERT_FALSE(Error.Failed()) << Str(Error.Message);
  // The parts 'lo', 'cal', the hex code and 'ost' join across the "+" and the line break.
  EXPECT_EQ(Str(Record.Server()), "localhost");
  EXPECT_TRUE(Record.TLS());
  // $1F90 is hexadecimal: 1*4096 + 15*256 + 9*16 + 0 = 8080.
  EXPECT_EQ(Record.Port(), 8080);
  // Inside quotes, a doubled quote stands for one quote.
  EXPECT_EQ(Str(Record.User()), "it's me");
  EXPECT_EQ(Str(Record.Pass()), "Pwd");
  ASSERT_EQ(Record.PlaylistCols().Count(), 2);
  EXPECT_EQ(Record.PlaylistCols().Items(0)->Width(), 10);
  // Only names present in an item are set. Item 0 keeps Pos -1 and item 1 keeps Visible false from
  // their constructors.
  EXPECT_EQ(Record.PlaylistCols().Items(0)->Pos(), -1); // not listed: the new item's value
  EXPECT_TRUE(Record.PlaylistCols().Items(0)->Visible());
  EXPECT_EQ(Record.PlaylistCols().Items(1)->Pos(), 2);
  EXPECT_FALSE(Record.PlaylistCols().Items(1)->Visible());
}

TEST_F(SettingsTextTest, ReadsFloatsInEveryForm)
{
  // Exponents, a trailing dot, hexadecimal, and the suffixes s, S and d all read as the plain
  // number. The suffix c divides by 10000, so "30000c" gives 30000 / 10000 = 3.
  const struct
  {
    const char* Value;
    float Expected;
  } Cases[] = {
      {"2.500000000000000000", 2.5f},
      {"3", 3.0f},
      {"25E-1", 2.5f},
      {"0.125e+1s", 1.25f},
      {"-4.5", -4.5f},
      {"1.75S", 1.75f},
      {"30000c", 3.0f},
      {"2d", 2.0f},
      {"1.", 1.0f},
      {"$10", 16.0f},
      {"-0.5e0", -0.5f},
  };
  for (const auto& Case : Cases) {
    TSystemIni Record;
    const QByteArray Text =
        QByteArray("object TSystemIni\n  Bandwidth = ") + Case.Value + "\nend\n";
    const TSettingsError Error = ReadSettingsText(Record, Text);
    ASSERT_FALSE(Error.Failed()) << Case.Value << ": " << Str(Error.Message);
    EXPECT_FLOAT_EQ(Record.Bandwidth(), Case.Expected) << Case.Value;
  }
}

// A damaged text gives what can be read of it and names the broken line, also where the parser
// stumbles only on the line after it.
TEST_F(SettingsTextTest, ADamagedTextGivesItsGoodLinesAndNamesTheBrokenOne)
{
  const char* const Broken[] = {
      "  Count 9",                // no "="
      "  Count = ",               // no value: the next line's name would be taken for it
      "  Count = 9x",             // junk after the value
      "  Count = 'not closed",    // a string without its end
      "\x01 ### garbage = = = (", // line noise
  };
  for (const char* Line : Broken) {
    TKindsRecord Record;
    const QByteArray Text = QByteArray("object TKindsRecord\n  Flag = True\n") + Line +
                            "\n  Text = 'after'\n  Mask = 7\nend\n";
    QList<int> Skipped;
    // The reader still reports a Parse error, but applies the lines around the broken one and
    // lists the skipped line numbers.
    const TSettingsError Error = ReadSettingsTextSkippingBadLines(Record, Text, &Skipped);
    EXPECT_EQ(Error.Kind, TSettingsError::Parse) << Line;
    EXPECT_EQ(Skipped, QList<int>{3}) << Line;
    EXPECT_TRUE(Record.Flag) << Line;
    EXPECT_EQ(Str(Record.Text), "after") << Line;
    EXPECT_EQ(Record.Mask, 7u) << Line;
    EXPECT_EQ(Record.Count, 5) << Line; // untouched
  }

  // A whole text is read as ReadSettingsText reads it; one beyond mending is not applied at all.
  TKindsRecord Whole;
  // Skipped starts non-empty to show that the call clears it.
  QList<int> Skipped{99};
  EXPECT_FALSE(
      ReadSettingsTextSkippingBadLines(Whole, "object TKindsRecord\n  Count = 4\nend\n", &Skipped)
          .Failed());
  EXPECT_EQ(Whole.Count, 4);
  EXPECT_TRUE(Skipped.isEmpty());
  TKindsRecord Hopeless;
  // With no "object" header nothing can be read. Count keeps 5, and no line is listed as skipped.
  EXPECT_TRUE(ReadSettingsTextSkippingBadLines(Hopeless, "Count = 4\n", &Skipped).Failed());
  EXPECT_EQ(Hopeless.Count, 5);
  EXPECT_TRUE(Skipped.isEmpty());
}

// A known name with a value of the wrong kind or range is ignored without an error, and later
// lines still apply. 2147483648 is one above the 32-bit signed maximum. 1e300 exceeds the largest
// float. The last three lines show that reading goes on: Flag, Colour and Mask take their values.
TEST_F(SettingsTextTest, SkipsUnknownNamesAndWrongKinds)
{
  TKindsRecord Record;
  Record.Text = "keep";
  Record.Lines << "keep";
  const QByteArray Text = "object TKindsRecord\n"
                          "  NoSuchThing = 'x'\n"
                          "  Count = 'seven'\n"    // string for an integer
                          "  Count = 2147483648\n" // outside 32 bits
                          "  Count = 1.5\n"        // float for an integer
                          "  Mask = -2147483649\n" // outside 32 bits
                          "  Flag = 1\n"           // number for a Boolean
                          "  Colour = clPurple\n"  // not an identifier of the type
                          "  Colour = Form1.clBlue\n"
                          "  Text = clBlue\n" // identifier for a string
                          "  Ratio = 'x'\n"
                          "  Level = 1e300\n"           // too large for a Single
                          "  Lines.Strings = ('a' 1)\n" // one item of another kind
                          "  Lines = ('a')\n"           // a string list only as Lines.Strings
                          "  Lines.Other = ('a')\n"
                          "  Columns = ('a')\n"
                          "  Computed = 7\n" // no setter
                          "  Count.Strings = ('a')\n"
                          "  Flag = tRUE\n" // still applied after all that
                          "  Colour = CLGREEN\n"
                          "  Mask = 4294967295\n"
                          "end\n";
  const TSettingsError Error = ReadSettingsText(Record, Text);
  ASSERT_FALSE(Error.Failed()) << Str(Error.Message);
  EXPECT_EQ(Record.Count, 5);
  EXPECT_EQ(Str(Record.Text), "keep");
  EXPECT_EQ(Record.Ratio, 0);
  EXPECT_EQ(Record.Level, 0);
  EXPECT_EQ(Record.Lines, QStringList{"keep"});
  EXPECT_EQ(Record.Columns.Count(), 0);
  EXPECT_TRUE(Record.Flag);
  EXPECT_EQ(Record.Colour, clGreen);
  // 4294967295 is accepted for an unsigned property, while -2147483649 was not.
  EXPECT_EQ(Record.Mask, 0xFFFFFFFFu);
}

// Identifiers outside ASCII make the writer put a UTF-8 byte-order mark in front.
class TUmlautRecord : public TSettingsRecord
{
public:
  // The class name holds characters outside ASCII, so the writer has to add the mark.
  QString ClassName() const override
  {
    return QString::fromUtf8("TGr\xC3\xB6\xC3\x9F"
                             "e");
  }
  void DefineProperties(TPropertyList& AList) override
  {
    TSettingsRecord::DefineProperties(AList);
    // No default is declared, so Length is written even at its initial 5.
    AList.Integer(QString::fromUtf8("L\xC3\xA4nge"), &Length);
  }
  qint32 Length = 5;
};

TEST_F(SettingsTextTest, NonAsciiIdentifiersGetAByteOrderMark)
{
  TUmlautRecord Record;
  const QByteArray Text = WriteSettingsText(Record);
  // The first three bytes are the UTF-8 byte-order mark, and identifiers follow as raw UTF-8.
  EXPECT_EQ(Str(Text), Str(Crlf("\xEF\xBB\xBFobject TGr\xC3\xB6\xC3\x9F"
                                "e\n"
                                "  L\xC3\xA4nge = 5\n"
                                "end\n")));
  TUmlautRecord Back;
  // Length is cleared first, so the 5 seen afterwards must come from the text.
  Back.Length = 0;
  ASSERT_FALSE(ReadSettingsText(Back, Text).Failed());
  EXPECT_EQ(Back.Length, 5);
}

TEST_F(SettingsTextTest, NameIsReadOnlyAsAnIdentifier)
{
  // The name is never written as a property but goes into the header; a name that is not an
  // identifier would make the next save unreadable.
  TSettings Record;
  // Each read succeeds, but a name that is not a plain ASCII identifier is dropped and Name stays
  // empty.
  for (const char* Bad : {"a b", "1a", "x:y", "a''b", "n\xC3\xA4me"}) {
    ASSERT_FALSE(
        ReadSettingsText(Record, QByteArray("object TSettings\n  Name = '") + Bad + "'\nend\n")
            .Failed());
    EXPECT_TRUE(Record.Name().isEmpty()) << Bad;
  }
  // Name matches without regard to letter case, and an underscore and a digit are allowed.
  ASSERT_FALSE(ReadSettingsText(Record, "object TSettings\n  name = 'Main_2'\nend\n").Failed());
  EXPECT_EQ(Str(Record.Name()), "Main_2");
  const QByteArray Text = WriteSettingsText(Record);
  // The accepted name moves into the header, and the text must then read back.
  EXPECT_TRUE(Text.startsWith("object Main_2: TSettings\r\n  TLS = False\r\n")) << Str(Text);
  TSettings Back;
  EXPECT_FALSE(ReadSettingsText(Back, Text).Failed());
}

TEST_F(SettingsTextTest, CodesAboveTheBasicPlaneNameWholeCharacters)
{
  // Other writers put a character outside the basic plane as one code; this writer puts its two
  // UTF-16 units. Both read as the same text, and the whole file still loads.
  const QString Expected = QStringLiteral("a\U0001F600b\U0010FFFF");
  // The same text is written three ways: decimal code points, hexadecimal code points, and decimal
  // UTF-16 pairs. Port = 7 after the value shows the rest of the file still loads.
  for (const QByteArray& Value :
       {QByteArray("'a'#128512'b'#1114111"), QByteArray("'a'#$1F600'b'#$10ffff"),
        QByteArray("'a'#55357#56832'b'#56319#57343")}) {
    TSettings Record;
    const TSettingsError Error = ReadSettingsText(
        Record, "object TSettings\r\n  Server = " + Value + "\r\n  Port = 7\r\nend\r\n");
    ASSERT_FALSE(Error.Failed()) << Str(Value) << ": " << Str(Error.Message);
    EXPECT_EQ(Record.Server(), Expected) << Str(Value);
    EXPECT_EQ(Record.Port(), 7);
  }
  TSettings Record;
  Record.SetServer(Expected);
  // The writer emits the UTF-16 pair form.
  EXPECT_TRUE(WriteSettingsText(Record).contains("'a'#55357#56832'b'#56319#57343"));
}

TEST_F(SettingsTextTest, UnsignedValuesRoundTripThroughTheirSignedForm)
{
  // 2147483648 and 4294967295 are written as negative signed numbers, -2147483648 and -1, and must
  // read back as the same unsigned values.
  for (quint32 Value : {0u, 1u, 2147483647u, 2147483648u, 4294967295u}) {
    TKindsRecord Record;
    Record.Mask = Value;
    TKindsRecord Back;
    Back.Mask = 12345;
    ASSERT_FALSE(ReadSettingsText(Back, WriteSettingsText(Record)).Failed());
    EXPECT_EQ(Back.Mask, Value == 0 ? 12345u : Value); // 0 is the default: not written
  }
}

TEST_F(SettingsTextTest, SyntaxErrorsChangeNothing)
{
  // Each case pairs a broken text with the exact message it gives. Line numbers count from 1. A
  // text that ends early is reported on the line after its last.
  const struct
  {
    QByteArray Text;
    const char* Message;
  } Cases[] = {
      {"object TSettings\r\n  Server = 'abc'\r\n  Port = 9", "Identifier expected on line 3"},
      {"object TSettings\r\n  Server = 'abc\r\n  Port = 9\r\nend\r\n",
       "Invalid string constant on line 2"},
      {"object TSettings\n  Server = 'abc'\n  Port 9\nend\n", "'=' expected on line 3"},
      {"object TSettings\n  Server = 'abc' + 5\nend\n", "String expected on line 2"},
      {"object TSettings\n  Port = 1..2\nend\n",
       "'1..2' is not a valid floating point value on line 2"},
      {"object TSettings\n  Port = 99999999999999999999\nend\n",
       "'99999999999999999999' is not a valid integer value on line 2"},
      {"object TSettings\n  Port = $\nend\n", "'$' is not a valid integer value on line 2"},
      {"object TSettings\n  Port = -\nend\n", "'-' is not a valid integer value on line 2"},
      {"object TSettings\n  Server = #\nend\n", "Invalid string constant on line 2"},
      {"object TSettings\n  Server = #1114112\nend\n", "Invalid string constant on line 2"},
      {"object TSettings\n  Server = #$110000\nend\n", "Invalid string constant on line 2"},
      {"object TSettings\n  Server = #99999999999\nend\n", "Invalid string constant on line 2"},
      {"object TSettings\n  Data = {0F0}\nend\n", "Invalid binary value on line 2"},
      {"object TSettings\n  Data = {0G}\nend\n", "Invalid binary value on line 2"},
      {"object TSettings\n  S = [a b]\nend\n", "',' expected on line 2"},
      {"object TSettings\n  PlaylistCols = <\n    Width = 1\n  >\nend\n",
       "item expected on line 3"},
      {"object TSettings\n  PlaylistCols = <item\n", "Identifier expected on line 3"},
      {"object TSettings\n  L = (1\n", "Invalid property value on line 3"},
      {"object TSettings\n  X = )\nend\n", "Invalid property value on line 2"},
      {"object TSettings [x]\nend\n", "Number expected on line 1"},
      {"object TSettings\n  object TChild\n  end\nend\n", "'=' expected on line 2"},
      {"thing TSettings\nend\n", "object expected on line 1"},
      {"", "object expected on line 1"},
      {Bytes("object TSettings\n  Server = 'a\0b'\nend\n"), "Invalid string constant on line 2"},
      {Bytes("object TSettings\n\0 end\n"), "Invalid character on line 2"},
      {"object TSettings\n  Server = '" + QByteArray(4090, 'x') + "'\nend\n", "Line too long"},
      {Bytes("\xFF\xFEo\0b\0"), "ANSI or UTF8 encoding expected"},
      {Bytes("\xFE\xFF\0o\0b"), "ANSI or UTF8 encoding expected"},
  };
  // Every record is filled first, so the checks show that a failed read leaves Server, Port and
  // the collection as they were.
  for (const auto& Case : Cases) {
    TSettings Record;
    Record.SetServer("before");
    Record.SetPort(1);
    Record.PlaylistCols().Add()->SetWidth(5);
    const TSettingsError Error = ReadSettingsText(Record, Case.Text);
    EXPECT_EQ(Error.Kind, TSettingsError::Parse) << Str(Case.Text);
    EXPECT_EQ(Str(Error.Message), Case.Message) << Str(Case.Text);
    EXPECT_EQ(Str(Record.Server()), "before");
    EXPECT_EQ(Record.Port(), 1);
    EXPECT_EQ(Record.PlaylistCols().Count(), 1);
  }
}

TEST_F(SettingsTextTest, LineLengthLimit)
{
  // 4095 bytes on a line still fit the reader's buffer, 4096 do not.
  const QByteArray Prefix = "  Server = '";
  // The size counts the '\r' but not the '\n' that follows. For 4095: 12 prefix bytes, 4081
  // letters, a quote and '\r'.
  for (int Length : {4095, 4096}) {
    const QByteArray Line = Prefix + QByteArray(Length - Prefix.size() - 2, 'x') + "'\r";
    ASSERT_EQ(Line.size(), Length);
    TSettings Record;
    const TSettingsError Error =
        ReadSettingsText(Record, "object TSettings\r\n" + Line + "\nend\r\n");
    EXPECT_EQ(Error.Failed(), Length == 4096) << Length;
  }
}

TEST_F(SettingsTextTest, ByteOrderMarkAndEightBitText)
{
  TSettings Record;
  // UTF-8 mark skipped; quoted text is UTF-8 with or without it.
  ASSERT_FALSE(
      ReadSettingsText(Record, "\xEF\xBB\xBFobject TSettings\n  User = 'Jos\xC3\xA9'\nend\n")
          .Failed());
  // The read goes past the UTF-8 byte-order mark, and quoted text is taken as UTF-8.
  EXPECT_EQ(Record.User(), QString::fromUtf8("Jos\xC3\xA9"));
  ASSERT_FALSE(
      ReadSettingsText(Record, "object TSettings\n  User = '\xC3\xB1'#241\nend\n").Failed());
  EXPECT_EQ(Record.User(), QString::fromUtf8("\xC3\xB1\xC3\xB1"));
}

TEST_F(SettingsTextTest, CollectionsAreRebuiltOnlyWhenTheFileHasItems)
{
  TSystemIni Record;
  Record.Inputs().Items(0)->SetDeviceID("mic");
  // An empty "<>" keeps the existing items: Inputs still has 4 with "mic", and EQBands still has
  // 12.
  ASSERT_FALSE(
      ReadSettingsText(Record, "object TSystemIni\n  Inputs = <>\n  EQBands = <>\nend\n").Failed());
  ASSERT_EQ(Record.Inputs().Count(), 4);
  EXPECT_EQ(Str(Record.Inputs().Items(0)->DeviceID()), "mic");
  EXPECT_EQ(Record.EQBands().Count(), 12);

  ASSERT_FALSE(ReadSettingsText(Record, "object TSystemIni\n"
                                        "  Inputs = <\n"
                                        "    item\n"
                                        "      Method = 1\n"
                                        "      DeviceID = 'usb'\n"
                                        "    end\n"
                                        "    item\n"
                                        "    end>\n"
                                        "end\n")
                   .Failed());
  // A collection with items in the file is replaced, not merged.
  ASSERT_EQ(Record.Inputs().Count(), 2);
  // Each new item starts from its constructor values.
  EXPECT_EQ(Record.Inputs().Items(0)->Method(), 1);
  EXPECT_EQ(Str(Record.Inputs().Items(0)->DeviceID()), "usb");
  // Item 0 reads KeepAlive false even though the old first input had true, so it is a new item and
  // not the old one updated.
  EXPECT_FALSE(Record.Inputs().Items(0)->KeepAlive());
  EXPECT_EQ(Record.Inputs().Items(1)->Method(), -1);
  // Each new item points back to the collection that owns it.
  EXPECT_EQ(Record.Inputs().Items(1)->Collection(), &Record.Inputs());
}

TEST_F(SettingsTextTest, StringListsAreReplacedWhenPresent)
{
  TSystemIni Record;
  ASSERT_FALSE(ReadSettingsText(Record, "object TSystemIni\n"
                                        "  VSTFolder.Strings = (\n"
                                        "    '/a/'\n"
                                        "    '/b/')\n"
                                        "end\n")
                   .Failed());
  EXPECT_EQ(Record.VSTFolder(), (QStringList{"/a/", "/b/"}));
  // A text without the list leaves it as it was, and END reads in any letter case.
  ASSERT_FALSE(ReadSettingsText(Record, "object TSystemIni\nEND\n").Failed());
  EXPECT_EQ(Record.VSTFolder(), (QStringList{"/a/", "/b/"}));
  ASSERT_FALSE(
      ReadSettingsText(Record, "object TSystemIni\n  vstfolder.STRINGS = ()\nend\n").Failed());
  // An empty "()" clears the list.
  EXPECT_TRUE(Record.VSTFolder().isEmpty());
}

TEST_F(SettingsTextTest, OmittedValuesComeBackAsConstructorValues)
{
  // Empty values are omitted even where the constructor sets something else. Reading the text back
  // therefore gives the constructor's values: /usr/lib/vst/, the constructor's agent string and
  // 2.5, not the empties.
  TSystemIni Record;
  Record.VSTFolder().clear();
  Record.SetStreamUserAgent("");
  Record.SetBandwidth(0);
  Record.SetVSTSkipSettings("");
  const QByteArray Text = WriteSettingsText(Record);
  EXPECT_FALSE(Text.contains("VSTFolder"));
  EXPECT_FALSE(Text.contains("StreamUserAgent"));
  EXPECT_FALSE(Text.contains("Bandwidth"));

  TSystemIni Back;
  ASSERT_FALSE(ReadSettingsText(Back, Text).Failed());
  EXPECT_EQ(Back.VSTFolder(), QStringList{"/usr/lib/vst/"});
  EXPECT_EQ(Str(Back.StreamUserAgent()), "Airlume");
  EXPECT_EQ(Back.Bandwidth(), 2.5f);
}

TEST_F(SettingsTextTest, SpokenAnnouncementsAreWrittenOnlyWhenTurnedOff)
{
  TSystemIni Record;
  // Announcements start on, and the property is written only when turned off.
  EXPECT_TRUE(Record.ScreenReaderAnnouncements());
  EXPECT_FALSE(WriteSettingsText(Record).contains("ScreenReaderAnnouncements"));
  Record.SetScreenReaderAnnouncements(false);
  const QByteArray Text = WriteSettingsText(Record);
  EXPECT_TRUE(Text.contains("ScreenReaderAnnouncements = False")) << Text.toStdString();
  TSystemIni Back;
  ASSERT_FALSE(ReadSettingsText(Back, Text).Failed());
  EXPECT_FALSE(Back.ScreenReaderAnnouncements());
}

TEST_F(SettingsTextTest, NonFiniteFloatsAreNotWritten)
{
  TKindsRecord Record;
  // Infinity and NaN are left out, and the text stays readable.
  Record.Ratio = std::numeric_limits<double>::infinity();
  Record.Level = std::numeric_limits<float>::quiet_NaN();
  const QByteArray Text = WriteSettingsText(Record);
  EXPECT_FALSE(Text.contains("Ratio"));
  EXPECT_FALSE(Text.contains("Level"));
  TKindsRecord Back;
  EXPECT_FALSE(ReadSettingsText(Back, Text).Failed());
}

TEST_F(SettingsTextTest, RoundTripOfAChangedSystemRecord)
{
  TSystemIni Record;
  Record.SetAllowVstPlugins(true);
  // The folder holds a quote, a blank and a non-ASCII character.
  Record.SetVSTFolder({"/opt/vst/", QString::fromUtf8("/home/j\xC3\xB6rg/vst 'x'/")});
  Record.SetVSTSkipSettings("a.so;B.SO");
  Record.SetBandsNum(8);
  Record.EQBands().Items(3)->SetCenterFreq(333);
  Record.SetBandwidth(0.1f);
  Record.SetEQRange(20);
  Record.SetLangDir("De");
  Record.Inputs().Items(0)->SetMethod(1);
  Record.Inputs().Items(0)->SetDeviceID("{0.0.1.00000000}.{a-b}");
  Record.Inputs().Items(0)->SetChan2(3);
  Record.Inputs().Items(0)->SetEventDriven(true);
  Record.Inputs().Items(2)->SetDevType(odNotUsed);
  Record.SetScreenReaderMode(true);
  // A newline and a lone surrogate unit must survive, since the writer codes them as #numbers.
  Record.SetStreamUserAgent(QString(100, QLatin1Char('u')) + "\n" + QChar(0xD800));

  const QByteArray Text = WriteSettingsText(Record);
  TSystemIni Back;
  ASSERT_FALSE(ReadSettingsText(Back, Text).Failed());
  // Writing the record read back must give the same bytes.
  EXPECT_EQ(Str(WriteSettingsText(Back)), Str(Text));
  EXPECT_EQ(Back.VSTFolder(), Record.VSTFolder());
  EXPECT_EQ(Back.Bandwidth(), 0.1f);
  EXPECT_EQ(Back.EQBands().Items(3)->CenterFreq(), 333);
  EXPECT_EQ(Back.Inputs().Items(0)->Chan2(), 3);
  EXPECT_TRUE(Back.Inputs().Items(0)->EventDriven());
  EXPECT_EQ(Back.Inputs().Items(2)->DevType(), odNotUsed);
  EXPECT_EQ(Back.StreamUserAgent(), Record.StreamUserAgent());
}

TEST_F(SettingsTextTest, RandomStringsRoundTrip)
{
  // A fixed seed makes all 300 rounds the same on every run.
  QRandomGenerator Random(20261210);
  for (int Round = 0; Round < 300; ++Round) {
    QString Value;
    // Lengths run from 0 to 199.
    const int Length = static_cast<int>(Random.bounded(200));
    for (int I = 0; I < Length; ++I) {
      // Mostly printable ASCII, some quotes, control characters and any UTF-16 unit.
      const quint32 Pick = Random.bounded(10);
      // Picks 0 to 5 give codes 32 to 127, 6 gives a quote, 7 a control character, and 8 and 9 any
      // unit, lone surrogates included.
      const char16_t Unit = Pick < 6   ? static_cast<char16_t>(32 + Random.bounded(96))
                            : Pick < 7 ? u'\''
                            : Pick < 8 ? static_cast<char16_t>(Random.bounded(32))
                                       : static_cast<char16_t>(Random.bounded(65536));
      Value += QChar(Unit);
    }
    TSettings Record;
    Record.SetPass(Value);
    const QByteArray Text = WriteSettingsText(Record);
    for (const QByteArray& Line : Text.split('\n'))
      ASSERT_LE(Line.size(), 64 * 7 + 16) << Str(Text);
    TSettings Back;
    const TSettingsError Error = ReadSettingsText(Back, Text);
    ASSERT_FALSE(Error.Failed()) << Str(Error.Message) << "\n" << Str(Text);
    ASSERT_EQ(Back.Pass(), Value) << Str(Text);
  }
}

} // namespace
