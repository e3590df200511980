// SPDX-License-Identifier: GPL-3.0-or-later
// Locale-aware comparison, case mapping, normalisation and folding over ICU.
#include "foundation/text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace pm::text {

namespace {

// The ICU locale id for collation, from LC_ALL, LC_COLLATE then LANG. C, POSIX and C.UTF-8
// (and an unset locale) use the root collation: ICU's own default for them is en_US_POSIX,
// which orders upper case apart from lower case.
std::string collationLocaleId() {
  const char* value = nullptr;
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return {};
  std::string id(value);
  id = id.substr(0, id.find_first_of(".@")); // "de_DE.UTF-8@euro" -> "de_DE"
  if (id.empty() || id == "C" || id == "POSIX") return {};
  return id;
}

// The process's base collator, made once; each thread uses its own clones of it, since ICU
// collators may not be shared between threads once their attributes are set.
const icu::Collator* baseCollator() {
  static const icu::Collator* base = [] {
    UErrorCode status = U_ZERO_ERROR;
    const std::string id = collationLocaleId();
    const icu::Locale locale = id.empty() ? icu::Locale::getRoot() : icu::Locale(id.c_str());
    icu::Collator* c = icu::Collator::createInstance(locale, status);
    if (U_FAILURE(status)) {
      delete c;
      c = nullptr;
    }
    return c;
  }();
  return base;
}

constexpr unsigned kCollatorFlagMask = kCompareIgnoreCase | kCompareDigitsAsNumbers | kCompareIgnoreNonSpace;
constexpr unsigned kCollatorVariants = kCollatorFlagMask + 1;

// A collator configured for the flags, owned by the calling thread.
icu::Collator* collatorFor(unsigned flags) {
  thread_local std::unique_ptr<icu::Collator> collators[kCollatorVariants];
  flags &= kCollatorFlagMask;
  std::unique_ptr<icu::Collator>& slot = collators[flags];
  if (slot) return slot.get();
  const icu::Collator* base = baseCollator();
  if (!base) return nullptr;
  std::unique_ptr<icu::Collator> c(base->clone());
  if (!c) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const bool ignoreCase = flags & kCompareIgnoreCase;
  const bool ignoreMarks = flags & kCompareIgnoreNonSpace;
  if (ignoreMarks) {
    // Primary strength ignores marks and case; the case level brings case back when wanted.
    c->setStrength(icu::Collator::PRIMARY);
    c->setAttribute(UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, status);
  } else {
    c->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
  }
  c->setAttribute(UCOL_NUMERIC_COLLATION, (flags & kCompareDigitsAsNumbers) ? UCOL_ON : UCOL_OFF, status);
  if (U_FAILURE(status)) return nullptr;
  slot = std::move(c);
  return slot.get();
}

int8_t codeUnitOrder(const std::u16string& a, const std::u16string& b) {
  const int c = a.compare(b); // char16_t compares unsigned
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

icu::UnicodeString toUnicode(std::string_view utf8) {
  const std::u16string w = utf8ToWide(utf8);
  return icu::UnicodeString(w.data(), int32_t(w.size()));
}

std::string fromUnicode(const icu::UnicodeString& s) {
  return wideToUtf8(std::u16string_view(s.getBuffer(), size_t(s.length())));
}

// Full-width ASCII forms and a few full-width signs to their ordinary forms.
UChar32 halfwidth(UChar32 c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  if (c == 0x3000) return 0x20;
  switch (c) {
  case 0xFFE0:
    return 0x00A2; // cent
  case 0xFFE1:
    return 0x00A3; // pound
  case 0xFFE2:
    return 0x00AC; // not
  case 0xFFE3:
    return 0x00AF; // macron
  case 0xFFE4:
    return 0x00A6; // broken bar
  case 0xFFE5:
    return 0x00A5; // yen
  case 0xFFE6:
    return 0x20A9; // won
  default:
    return c;
  }
}

icu::UnicodeString mapCodePoints(const icu::UnicodeString& in, unsigned flags) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length();) {
    UChar32 c = in.char32At(i);
    i += U16_LENGTH(c);
    if (flags & kMapHalfwidth) c = halfwidth(c);
    if (flags & kMapLowercase) {
      c = u_tolower(c);
    } else if (flags & kMapUppercase) {
      c = u_toupper(c);
    }
    out.append(c);
  }
  return out;
}

bool isNonSpacingMark(UChar32 c) {
  if (u_charType(c) != U_NON_SPACING_MARK) return false;
  return u_hasBinaryProperty(c, UCHAR_DIACRITIC) || (c >= 0x300 && c <= 0x36F);
}

const icu::Normalizer2* normalizer(NormalizationForm form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = form == NormalizationForm::C ? icu::Normalizer2::getNFCInstance(status)
                                                           : icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

} // namespace

int8_t compareLocalized(std::string_view a, std::string_view b, unsigned flags) {
  const std::u16string wa = utf8ToWide(a);
  const std::u16string wb = utf8ToWide(b);
  icu::Collator* c = collatorFor(flags);
  if (!c) return codeUnitOrder(wa, wb);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = c->compare(wa.data(), int32_t(wa.size()), wb.data(), int32_t(wb.size()), status);
  if (U_FAILURE(status)) return codeUnitOrder(wa, wb);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

size_t appendCollationKey(std::string& out, std::string_view text, unsigned flags) {
  const std::u16string w = utf8ToWide(text);
  const size_t start = out.size();
  if (icu::Collator* c = collatorFor(flags)) {
    // ICU's sort keys end in one zero byte and hold no other, so byte order of the keys is
    // the collator's order, a key that is a prefix of another sorting first.
    uint8_t local[128];
    const int32_t n = c->getSortKey(w.data(), int32_t(w.size()), local, int32_t(sizeof local));
    if (n > 0 && size_t(n) <= sizeof local) {
      out.append(reinterpret_cast<const char*>(local), size_t(n));
      return size_t(n);
    }
    if (n > 0) {
      out.resize(start + size_t(n));
      const int32_t m =
          c->getSortKey(w.data(), int32_t(w.size()), reinterpret_cast<uint8_t*>(out.data() + start), n);
      if (m == n) return size_t(n);
      out.resize(start);
    }
  }
  // Without a collator compareLocalized falls back to code-unit order: big-endian code units
  // compare byte-wise in that order.
  for (const char16_t u : w) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out.size() - start;
}

std::string collationKey(std::string_view text, unsigned flags) {
  std::string key;
  appendCollationKey(key, text, flags);
  return key;
}

std::string naturalSortKey(std::string_view text) {
  return collationKey(text, kCompareIgnoreCase | kCompareLinguisticCasing | kCompareDigitsAsNumbers);
}

size_t appendNaturalSortKey(std::string& out, std::string_view text) {
  return appendCollationKey(out, text,
                            kCompareIgnoreCase | kCompareLinguisticCasing | kCompareDigitsAsNumbers);
}

int8_t compareIgnoringCase(std::string_view a, std::string_view b) {
  return compareLocalized(a, b, kCompareIgnoreCase | kCompareLinguisticCasing);
}

int8_t compareNatural(std::string_view a, std::string_view b) {
  return compareLocalized(a, b, kCompareIgnoreCase | kCompareLinguisticCasing | kCompareDigitsAsNumbers);
}

std::string mapCase(std::string_view utf8, unsigned flags) {
  if (utf8.empty()) return {};
  return fromUnicode(mapCodePoints(toUnicode(utf8), flags));
}

std::string lowercase(std::string_view utf8) {
  return mapCase(utf8, kMapLowercase);
}

std::string uppercase(std::string_view utf8) {
  return mapCase(utf8, kMapUppercase);
}

std::string normalize(std::string_view utf8, NormalizationForm form) {
  if (utf8.empty()) return {};
  const icu::Normalizer2* n = normalizer(form);
  if (!n) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString out = n->normalize(toUnicode(utf8), status);
  if (U_FAILURE(status)) return std::string(utf8);
  return fromUnicode(out);
}

std::string fold(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = normalizer(NormalizationForm::D);
  const icu::Normalizer2* nfc = normalizer(NormalizationForm::C);
  icu::UnicodeString text = toUnicode(utf8);
  if (nfd) {
    icu::UnicodeString d = nfd->normalize(text, status);
    if (U_SUCCESS(status)) text = d;
  }
  icu::UnicodeString kept;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (!isNonSpacingMark(c)) kept.append(c);
  }
  icu::UnicodeString mapped = mapCodePoints(kept, kMapHalfwidth | kMapLowercase);
  if (nfc) {
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(mapped, status);
    if (U_SUCCESS(status)) mapped = composed;
  }
  return fromUnicode(mapped);
}

} // namespace pm::text
