// Base64 in lines of 76 characters with the URL encoding on top, as the upload form carries a
// file: "+", "/" and "=" become %2B, %2F and %3D, each CR LF after 76 characters %0D%0A.
//
// The encoded length depends on the content (a "+" or "/" takes three bytes), so a form's
// length needs one pass that counts them; both that pass and the encoding run at memory speed
// on processors with AVX2 and through lookup tables elsewhere.
#pragma once

#include <QtGlobal>

namespace UrlBase64 {

// Bytes of input per line of 76 characters.
constexpr qint64 LineBytes = 57;
// Writable bytes that Encode may touch beyond the encoded form's end (overwritten later).
constexpr qint64 OutputSlack = 64;

// Worst-case length of the encoded form of ASize bytes (every character "+" or "/").
constexpr qint64 WorstCase(qint64 ASize)
{
  return (ASize + 2) / 3 * 12 + ASize / LineBytes * 6 + 16;
}

// "+" and "/" among the Base64 characters of ASize bytes. Pieces of a longer input must hold
// whole groups of 3 bytes, except the last.
qint64 CountWide(const unsigned char* AData, qint64 ASize);

// Length of the encoded form of ASize bytes of which AWide Base64 characters are wide.
qint64 EncodedSize(qint64 ASize, qint64 AWide);

// Encodes ASize bytes into AOut and returns the new end. Pieces of a longer input must hold
// whole lines, except the last, which ends the text (padding, and the line break after a last
// line of exactly 76 characters). AOut needs WorstCase(ASize) + OutputSlack bytes.
char* Encode(const unsigned char* AData, qint64 ASize, char* AOut);

// Whether the AVX2 routines run (when the processor has them); false forces the table routines,
// so that tests can hold both to the same result.
void UseVectorInstructions(bool AUse);
bool VectorInstructionsAvailable();

} // namespace UrlBase64
