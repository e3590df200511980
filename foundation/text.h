// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers: UTF-8/UTF-16 conversion, validation, locale-aware comparison, case, folding.
//
// Text is UTF-8 `std::string` throughout the program; UTF-16 (`std::u16string`) appears only
// where a format carries it (JSON \u escapes). Every function here is stateless and may be
// called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::text {

// UTF-8 to UTF-16. Invalid input never fails: each broken byte or ill-formed sequence
// becomes U+FFFD (a stray or cut-short byte consumes one byte; an overlong, surrogate or
// out-of-range sequence consumes the whole sequence).
std::u16string utf8ToWide(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD; U+0000 becomes a zero byte.
std::string wideToUtf8(std::u16string_view wide);

// Appends one code point as UTF-8 (one to four bytes). A value that is no Unicode scalar value
// (a surrogate, or above U+10FFFF) is written as U+FFFD, so the result is always valid UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// ISO 8859-1 to UTF-8: bytes below 0x80 are copied, every other byte becomes its two-byte form.
// Cannot fail (every byte is a Latin-1 character).
std::string latin1ToUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (the empty text is valid).
bool isValidUtf8(std::string_view bytes);

// The longest start of the text of at most maxBytes bytes that does not end inside a UTF-8
// sequence: from maxBytes it steps back while the first byte left out is a continuation byte
// (10xxxxxx). The whole text when it is short enough. For stored texts with a byte limit.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);
// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD (a cut-short sequence by one),
// for text that leaves for a reader requiring UTF-8: a JSON reply, a message.
std::string validUtf8(std::string_view bytes);

// Bytes of a binary field for a message: printable ASCII kept, every other byte (and the
// backslash) as \xNN.
std::string escapedBytes(std::string_view bytes);

// Comparison flags for compareLocalized; they may be combined.
enum CompareFlags : unsigned {
  kCompareIgnoreCase = 0x1,       // "a" equals "A"
  kCompareLinguisticCasing = 0x2, // accepted for completeness: case rules are always linguistic
  kCompareDigitsAsNumbers = 0x4,  // runs of digits compare by numeric value (IMG_9 < IMG_10)
  kCompareIgnoreNonSpace = 0x8,   // accents and other combining marks are ignored
};

// Three-way comparison (-1, 0, 1) in the user's collation locale (LC_ALL, LC_COLLATE, LANG;
// C, POSIX and C.UTF-8 use the root collation). Falls back to UTF-16 code-unit order when
// no collator is available.
int8_t compareLocalized(std::string_view a, std::string_view b, unsigned flags);

// A key for sorting many texts: comparing two keys byte-wise (std::string's operator<, unsigned
// bytes) gives the same order as compareLocalized of the texts with the same flags, so a sort
// makes each text's key once instead of converting both texts at every comparison.
std::string collationKey(std::string_view text, unsigned flags);
// collationKey appended to out (many keys in one buffer); returns the key's length.
size_t appendCollationKey(std::string& out, std::string_view text, unsigned flags);
// collationKey with compareNatural's flags.
std::string naturalSortKey(std::string_view text);
// appendCollationKey with compareNatural's flags.
size_t appendNaturalSortKey(std::string& out, std::string_view text);

// compareLocalized with kCompareIgnoreCase | kCompareLinguisticCasing.
int8_t compareIgnoringCase(std::string_view a, std::string_view b);

// compareIgnoringCase plus kCompareDigitsAsNumbers: IMG_2 < IMG_10, img_2 == IMG_2.
int8_t compareNatural(std::string_view a, std::string_view b);

// Case mapping flags for mapCase; they may be combined (lower and upper together: lower wins).
enum MapCaseFlags : unsigned {
  kMapLowercase = 0x1,
  kMapUppercase = 0x2,
  kMapHalfwidth = 0x4, // full-width ASCII forms and the ideographic space to their ordinary forms
};

// Locale-independent simple case mapping, one code point to one code point, so a mapped
// text keeps its number of code points (no "ß" to "SS"). An empty input comes back as is.
std::string mapCase(std::string_view utf8, unsigned flags);

// mapCase with kMapLowercase / kMapUppercase.
std::string lowercase(std::string_view utf8);
std::string uppercase(std::string_view utf8);

enum class NormalizationForm { C, D };

// Unicode normalisation (NFC composes, NFD decomposes). An empty input or a failure returns
// the input unchanged.
std::string normalize(std::string_view utf8, NormalizationForm form);

// Folding for matching typed text against names: accents removed, half-width, lower case,
// composed. "Élan" folds to "elan"; full-width Latin letters fold to their ordinary forms.
std::string fold(std::string_view utf8);

// Drops leading and trailing white space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 (U+200B and U+FEFF are kept).
std::string trimWhitespace(std::string_view utf8);
// The same, on the string itself (no second copy of a long text).
void trimWhitespaceInPlace(std::string& utf8);
// Drops leading and trailing spaces, tabs, carriage returns and line feeds only (a no-break
// space stays); a text made only of those gives the empty text.
std::string trimSpaces(std::string_view utf8);

// The language tag of a POSIX locale name: "de_DE.UTF-8" -> "de-DE", "pt_PT@euro" -> "pt-PT",
// "C" and "POSIX" -> "en".
std::string tagFromPosixLocale(std::string_view value);

// The pieces between separators, in order: n separators give n + 1 pieces, empty ones kept, so
// "" gives one empty piece and "a;" gives "a" and "".
std::vector<std::string> splitAt(std::string_view text, char separator);

} // namespace pm::text
