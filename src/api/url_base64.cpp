#include "api/url_base64.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>

namespace UrlBase64 {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::atomic<bool> VectorsWanted{true};

// --- Table routines (any processor) -----------------------------------------------------------

// Writes one Base64 character in its URL-encoded form; returns the new end.
inline char* PutSextet(char* AOut, unsigned AValue)
{
  if (AValue < 62) {
    *AOut++ = Alphabet[AValue];
  } else {
    *AOut++ = '%';
    *AOut++ = '2';
    *AOut++ = AValue == 62 ? 'B' : 'F';
  }
  return AOut;
}

inline char* PutPad(char* AOut)
{
  std::memcpy(AOut, "%3D", 3);
  return AOut + 3;
}

inline char* PutLineBreak(char* AOut)
{
  std::memcpy(AOut, "%0D%0A", 6);
  return AOut + 6;
}

// Encodes ASize bytes (whole lines, and at the end of the input the rest) one character at a
// time: the last, short line of a file and the reference for the faster routines.
char* EncodeSimple(const unsigned char* AData, qint64 ASize, char* AOut)
{
  qint64 Pos = 0;
  qint64 LineStart = 0;
  for (; ASize - Pos >= 3; Pos += 3) {
    const unsigned char* P = AData + Pos;
    const unsigned Group = (unsigned(P[0]) << 16) | (unsigned(P[1]) << 8) | P[2];
    AOut = PutSextet(AOut, Group >> 18);
    AOut = PutSextet(AOut, (Group >> 12) & 63);
    AOut = PutSextet(AOut, (Group >> 6) & 63);
    AOut = PutSextet(AOut, Group & 63);
    if (Pos + 3 - LineStart == LineBytes) {
      AOut = PutLineBreak(AOut);
      LineStart = Pos + 3;
    }
  }
  if (ASize - Pos == 1) {
    const unsigned Group = unsigned(AData[Pos]) << 16;
    AOut = PutSextet(AOut, Group >> 18);
    AOut = PutSextet(AOut, (Group >> 12) & 63);
    AOut = PutPad(AOut);
    AOut = PutPad(AOut);
  } else if (ASize - Pos == 2) {
    const unsigned Group = (unsigned(AData[Pos]) << 16) | (unsigned(AData[Pos + 1]) << 8);
    AOut = PutSextet(AOut, Group >> 18);
    AOut = PutSextet(AOut, (Group >> 12) & 63);
    AOut = PutSextet(AOut, (Group >> 6) & 63);
    AOut = PutPad(AOut);
  }
  // 55 or 56 bytes also fill a line of 76 characters (with padding), and every full line ends in
  // a break.
  if (Pos < ASize && ASize - LineStart >= LineBytes - 2)
    AOut = PutLineBreak(AOut);
  return AOut;
}

// For a 12-bit half of a Base64 group: how many of its two characters are "+" or "/" (62, 63).
struct TWideCharTable
{
  unsigned char Count[4096];
  constexpr TWideCharTable() : Count()
  {
    for (unsigned I = 0; I < 4096; ++I)
      Count[I] = ((I >> 6) >= 62 ? 1 : 0) + ((I & 63) >= 62 ? 1 : 0);
  }
};
constexpr TWideCharTable WideChars;

qint64 CountWideSimple(const unsigned char* AData, qint64 ASize)
{
  qint64 Count = 0;
  qint64 Pos = 0;
  // Six bytes at a time as eight sextets: a sextet is 62 or 63 when its five upper bits are set.
  // Each found one adds 1 to a 6-bit lane of Lanes, which is emptied before a lane can overflow.
  constexpr quint64 LaneLow = 0x041041041041ULL; // bit 6k of each of the 8 lanes
  while (ASize - Pos >= 8) {
    quint64 Lanes = 0;
    for (int Step = 0; Step < 63 && ASize - Pos >= 8; ++Step, Pos += 6) {
      quint64 Word;
      std::memcpy(&Word, AData + Pos, 8);
      const quint64 X = __builtin_bswap64(Word) >> 16;
      const quint64 Y = X & (X >> 1) & (X >> 2) & (X >> 3) & (X >> 4);
      Lanes += (Y >> 1) & LaneLow;
    }
    for (int Lane = 0; Lane < 8; ++Lane)
      Count += (Lanes >> (6 * Lane)) & 63;
  }
  for (; ASize - Pos >= 3; Pos += 3) {
    const unsigned Group =
        (unsigned(AData[Pos]) << 16) | (unsigned(AData[Pos + 1]) << 8) | AData[Pos + 2];
    Count += WideChars.Count[Group >> 12] + WideChars.Count[Group & 4095];
  }
  // A short last group: its third character holds at most four bits, its second at most two
  // when it is the last, so only the first two can be wide.
  if (ASize - Pos == 1)
    Count += (AData[Pos] >> 2) >= 62 ? 1 : 0;
  else if (ASize - Pos == 2)
    Count += WideChars.Count[((unsigned(AData[Pos]) << 8) | AData[Pos + 1]) >> 4];
  return Count;
}

// Two URL-encoded Base64 characters for each 12-bit value: the bytes (2 to 6) in the low bytes,
// their number in the top byte. Written as one 8-byte store; the next store overwrites the rest.
struct TPairTable
{
  quint64 Entry[4096];
  constexpr TPairTable() : Entry()
  {
    for (unsigned I = 0; I < 4096; ++I) {
      quint64 Value = 0;
      unsigned Length = 0;
      for (const unsigned Sextet : {I >> 6, I & 63}) {
        if (Sextet < 62) {
          Value |= quint64(static_cast<unsigned char>(Alphabet[Sextet])) << (8 * Length++);
        } else {
          Value |= quint64('%') << (8 * Length++);
          Value |= quint64('2') << (8 * Length++);
          Value |= quint64(Sextet == 62 ? 'B' : 'F') << (8 * Length++);
        }
      }
      Entry[I] = Value | quint64(Length) << 56;
    }
  }
};
constexpr TPairTable Pairs;

inline char* PutPair(char* AOut, unsigned AValue)
{
  const quint64 Entry = Pairs.Entry[AValue];
  std::memcpy(AOut, &Entry, 8);
  return AOut + (Entry >> 56);
}

// Whole lines through the pair table, the rest one character at a time.
char* EncodeTables(const unsigned char* AData, qint64 ASize, char* AOut)
{
  qint64 Pos = 0;
  for (; ASize - Pos >= LineBytes; Pos += LineBytes) {
    for (const unsigned char* P = AData + Pos; P < AData + Pos + LineBytes; P += 3) {
      const unsigned Group = (unsigned(P[0]) << 16) | (unsigned(P[1]) << 8) | P[2];
      AOut = PutPair(AOut, Group >> 12);
      AOut = PutPair(AOut, Group & 4095);
    }
    std::memcpy(AOut, "%0D%0A\0", 8);
    AOut += 6;
  }
  return Pos < ASize ? EncodeSimple(AData + Pos, ASize - Pos, AOut) : AOut;
}

// --- AVX2 routines ------------------------------------------------------------------------------

#define VEXMO_AVX2 __attribute__((target("avx2,popcnt,bmi")))

// The 32 sextets of 24 bytes at AData, in text order, one per byte. Reads 28 bytes.
VEXMO_AVX2 inline __m256i Sextets(const unsigned char* AData)
{
  const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData));
  const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + 12));
  // Each 32-bit lane gets the bytes b1 b0 b2 b1 of its group, so that the four sextets sit at
  // fixed bit positions of two 16-bit halves; a multiply shifts each into its own byte.
  const __m256i In =
      _mm256_shuffle_epi8(_mm256_set_m128i(High, Low),
                          _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 10, 11,
                                          9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m256i Odd = _mm256_mulhi_epu16(_mm256_and_si256(In, _mm256_set1_epi32(0x0FC0FC00)),
                                         _mm256_set1_epi32(0x04000040));
  const __m256i Even = _mm256_mullo_epi16(_mm256_and_si256(In, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(Odd, Even);
}

// Sextets 0..63 to the Base64 alphabet: the offset of the sextet's range (A-Z, a-z, 0-9, "+",
// "/"), looked up from an index that subtracting 51 gives all but the first two ranges.
VEXMO_AVX2 inline __m256i ToAlphabet(__m256i ASextets)
{
  __m256i Index = _mm256_subs_epu8(ASextets, _mm256_set1_epi8(51));
  Index = _mm256_sub_epi8(Index, _mm256_cmpgt_epi8(ASextets, _mm256_set1_epi8(25)));
  const __m256i Offsets =
      _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                       -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  return _mm256_add_epi8(ASextets, _mm256_shuffle_epi8(Offsets, Index));
}

VEXMO_AVX2 qint64 CountWideAvx2(const unsigned char* AData, qint64 ASize)
{
  qint64 Count = 0;
  qint64 Pos = 0;
  const __m256i Limit = _mm256_set1_epi8(61);
  for (; ASize - Pos >= 28; Pos += 24) {
    const unsigned Mask =
        unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Sextets(AData + Pos), Limit)));
    Count += __builtin_popcount(Mask);
  }
  return Count + CountWideSimple(AData + Pos, ASize - Pos);
}

// For the wide characters among 8 (a bit each): where each output byte comes from, as byte
// indexes into a vector that holds the 8 characters, each "+" or "/" already turned into its
// third byte, followed by "%" and "2". 24 bytes at most; 0x80 writes a zero.
struct TSpreadTable
{
  unsigned char Control[256][32];
  constexpr TSpreadTable() : Control()
  {
    for (unsigned Mask = 0; Mask < 256; ++Mask) {
      unsigned Out = 0;
      for (unsigned I = 0; I < 8; ++I) {
        if (Mask & (1u << I)) {
          Control[Mask][Out++] = 8;
          Control[Mask][Out++] = 9;
        }
        Control[Mask][Out++] = static_cast<unsigned char>(I);
      }
      while (Out < 32)
        Control[Mask][Out++] = 0x80;
    }
  }
};
constexpr TSpreadTable Spread;

// Copies ACount (8 or fewer) plain Base64 characters from APlain to AOut, each "+" and "/" as
// three bytes. Reads 8 bytes; writes 32 bytes, of which the ones beyond the result are
// overwritten later.
VEXMO_AVX2 inline char* Expand8(const char* APlain, unsigned ACount, char* AOut)
{
  __m128i Chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(APlain));
  // '+' and '/' are the only characters of the alphabet that become '/' with bit 2 set, and both
  // are 23 below the letter that ends their escape ("%2B", "%2F").
  const __m128i Wide = _mm_cmpeq_epi8(_mm_or_si128(Chars, _mm_set1_epi8(4)), _mm_set1_epi8('/'));
  const unsigned Mask = unsigned(_mm_movemask_epi8(Wide)) & ((1u << ACount) - 1);
  Chars = _mm_add_epi8(Chars, _mm_and_si128(Wide, _mm_set1_epi8(23)));
  Chars = _mm_or_si128(Chars, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, '%', '2', 0, 0, 0, 0, 0, 0));
  const auto* Control = reinterpret_cast<const __m128i*>(Spread.Control[Mask]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut),
                   _mm_shuffle_epi8(Chars, _mm_loadu_si128(Control)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + 16),
                   _mm_shuffle_epi8(Chars, _mm_loadu_si128(Control + 1)));
  return AOut + ACount + 2 * unsigned(__builtin_popcount(Mask));
}

// Whole lines in batches: the batch's plain Base64 text first (32 characters per step), then
// each line copied out with its wide characters spread to three bytes and its break.
VEXMO_AVX2 char* EncodeAvx2(const unsigned char* AData, qint64 ASize, char* AOut)
{
  constexpr qint64 BatchLines = 64;
  constexpr qint64 BatchBytes = BatchLines * LineBytes; // a multiple of 24
  static_assert(BatchBytes % 24 == 0);
  alignas(32) char Plain[BatchLines * 76 + 64];
  const qint64 Lines = ASize / LineBytes;
  qint64 Pos = 0;
  for (qint64 Line = 0; Line < Lines;) {
    const qint64 Count = std::min(BatchLines, Lines - Line);
    const qint64 End = Pos + Count * LineBytes;
    char* PlainOut = Plain;
    qint64 In = Pos;
    // A step reads 4 bytes beyond its 24; the last steps of the input go through the tables.
    for (; End - In >= 24 && ASize - In >= 28; In += 24, PlainOut += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(PlainOut), ToAlphabet(Sextets(AData + In)));
    for (; In < End; In += 3) {
      const unsigned char* P = AData + In;
      const unsigned Group = (unsigned(P[0]) << 16) | (unsigned(P[1]) << 8) | P[2];
      *PlainOut++ = Alphabet[Group >> 18];
      *PlainOut++ = Alphabet[(Group >> 12) & 63];
      *PlainOut++ = Alphabet[(Group >> 6) & 63];
      *PlainOut++ = Alphabet[Group & 63];
    }
    std::memset(PlainOut, 0, 8); // the last line's last step reads 4 bytes beyond it
    for (const char* Text = Plain; Text < PlainOut; Text += 76) {
      for (int Group = 0; Group < 72; Group += 8)
        AOut = Expand8(Text + Group, 8, AOut);
      AOut = Expand8(Text + 72, 4, AOut);
      std::memcpy(AOut, "%0D%0A\0", 8);
      AOut += 6;
    }
    Line += Count;
    Pos = End;
  }
  return Pos < ASize ? EncodeSimple(AData + Pos, ASize - Pos, AOut) : AOut;
}

bool HasAvx2()
{
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi");
  }();
  return Has;
}

bool UseAvx2()
{
  return HasAvx2() && VectorsWanted.load(std::memory_order_relaxed);
}

} // namespace

qint64 CountWide(const unsigned char* AData, qint64 ASize)
{
  return UseAvx2() ? CountWideAvx2(AData, ASize) : CountWideSimple(AData, ASize);
}

qint64 EncodedSize(qint64 ASize, qint64 AWide)
{
  const qint64 Chars = (ASize + 2) / 3 * 4;
  const qint64 Pads = (3 - ASize % 3) % 3;
  // "+", "/" and "=" take three bytes each; a line break after every 76 characters takes six.
  return Chars + 2 * (AWide + Pads) + Chars / 76 * 6;
}

char* Encode(const unsigned char* AData, qint64 ASize, char* AOut)
{
  return UseAvx2() ? EncodeAvx2(AData, ASize, AOut) : EncodeTables(AData, ASize, AOut);
}

void UseVectorInstructions(bool AUse)
{
  VectorsWanted.store(AUse, std::memory_order_relaxed);
}

bool VectorInstructionsAvailable()
{
  return HasAvx2();
}

} // namespace UrlBase64
