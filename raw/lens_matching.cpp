// SPDX-License-Identifier: GPL-3.0-or-later
// Lens matching and lens-correction profiles over the lens database.
#include "raw/lens_matching.h"

#include "raw/lens_xml.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lens_matching_detail {

// Matches the camera and lens names of a photo to database entries and turns a lens's calibration
// points into a correction profile. Names are split into lower-case tokens, and the weighted share
// of common tokens gives a score between 0 and 1. Automatic matching tries fixed lenses by mount,
// then by camera name, then interchangeable lenses, and returns a name that JWLensDBProfile can
// look up again. The profile blends the points on either side of the focal length. Questions on
// the shared database lock its mutex, load it if needed and hold the lock until their result is
// built.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// Only ASCII letters count, whatever the locale. The bytes of accented or other UTF-8 characters
// therefore act as separators in JWLensTokenize.
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}
std::string_view trimmed(std::string_view s) {
  return JWLensXmlTrim(s);
}
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  // An empty prefix matches every text, so callers of eitherPrefixesOther test for empty names
  // first.
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}
// One of the two begins with the other, ignoring ASCII case.
bool eitherPrefixesOther(std::string_view a, std::string_view b) {
  return startsWithIgnoringCase(a, b) || startsWithIgnoringCase(b, a);
}

std::string firstToken(std::string_view text) {
  auto tokens = JWLensTokenize(text);
  return tokens.empty() ? std::string() : tokens.front();
}

float tokenNumber(const std::string& token) {
  return std::strtof(token.c_str(), nullptr); // digits and "." only: no locale question arises
}

// The larger similarity of a lens's English and plain model to the query; the English model
// counts only when present (and, where asked, not a fixed-lens name).
float bestModelSimilarity(std::string_view model, std::string_view modelEn, std::string_view query,
                          bool skipFixedEnglish) {
  float en = 0;
  // When the English model is skipped, en stays 0 and the plain model's score, which is never
  // negative, decides alone.
  if (!modelEn.empty() && !(skipFixedEnglish && JWLensIsFixedLens(modelEn)))
    en = JWLensNameSimilarity(modelEn, query);
  return std::max(en, JWLensNameSimilarity(model, query));
}

// The lower and upper point of a sorted calibration list around target, and the weight between
// them. Lists are sorted ascending by focal and not empty.
template <typename Point> struct Bracket {
  // Both pointers refer to elements of the vector given to bracket, so that vector must outlive
  // the result.
  const Point* lower;
  const Point* upper;
  float weight;
};

// Finds the neighbours of target and how far it lies between them. With focals 24 and 70 and a
// target of 35 the weight is 11 / 46, about 0.24. The list must not be empty, as front() and
// back() are read at once.
template <typename Point>
Bracket<Point> bracket(const std::vector<Point>& points, float target, float minGap) {
  const Point& first = points.front();
  const Point& last = points.back();
  // Outside the calibrated range the end point is used as it is; nothing is extrapolated.
  if (target <= first.focal) return {&first, &first, 0.f};
  if (target >= last.focal) return {&last, &last, 0.f};
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& lo = points[i];
    const Point& hi = points[i + 1];
    if (lo.focal <= target && hi.focal >= target) {
      const float gap = hi.focal - lo.focal;
      // Two points at nearly the same focal would make the division blow up, so a gap of minGap or
      // less gives weight 0, the lower point.
      return {&lo, &hi, gap > minGap ? (target - lo.focal) / gap : 0.f};
    }
  }
  return {&first, &first, 0.f}; // unreachable for ordered focals; kept for safety
}

template <typename Point> std::vector<Point> sortedByFocal(const std::vector<Point>& points) {
  std::vector<Point> sorted = points;
  // A stable sort keeps points of equal focal in file order, so the choice among duplicates does
  // not vary.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Point& a, const Point& b) { return a.focal < b.focal; });
  return sorted;
}

float lerp(float a, float b, float w) {
  // Weight 0 gives a, which is what the callers get when both ends are the same point.
  return a + (b - a) * w;
}

// The vignetting point at focal F nearest the wanted aperture, then the wanted distance.
const JWLensVignettingPoint* pickVignetting(const std::vector<JWLensVignettingPoint>& points, float focal,
                                            float aperture, float distance) {
  // Stays null when no point lies within 0.01 of the focal. Otherwise the aperture decides first:
  // for a wanted 5.6, a point at 4 (1.6 away) beats one at 8 (2.4 away).
  const JWLensVignettingPoint* choice = nullptr;
  for (const auto& p : points) {
    if (std::fabs(p.focal - focal) > 0.01f) continue;
    if (!choice) {
      choice = &p;
      continue;
    }
    const float da = std::fabs(p.aperture - aperture);
    const float dc = std::fabs(choice->aperture - aperture);
    // Aperture distances within 0.0001 count as equal, so that rounding does not decide and the
    // nearer distance can.
    if (da < dc - 0.0001f)
      choice = &p;
    else if (std::fabs(da - dc) <= 0.0001f &&
             std::fabs(p.distance - distance) < std::fabs(choice->distance - distance))
      choice = &p;
  }
  return choice;
}

void fillDistortion(const JWLensDBLens& lens, float focalLength, JWLensProfile& profile) {
  // The sorted copy is a named local because the bracket points into it. The lens must have at
  // least one distortion point; JWLensDBProfile checks this before the call.
  const auto points = sortedByFocal(lens.distortion);
  // Without a known focal length the shortest calibrated one is used.
  const float target = focalLength > 0 ? focalLength : points.front().focal;
  const auto b = bracket(points, target, 0.00001f);
  profile.hasDistortion = true;
  profile.distortionModel = b.lower->model;
  // Coefficients of different models mean different things, so they are never averaged: ptlens a
  // and poly3 k1 share index 0 but belong to different formulas. In that case the lower point is
  // taken whole.
  const bool blend = b.lower != b.upper && b.lower->model == b.upper->model;
  for (int i = 0; i < 3; ++i)
    profile.distortion[i] =
        blend ? lerp(b.lower->coefficients[i], b.upper->coefficients[i], b.weight) : b.lower->coefficients[i];
}

void fillTca(const JWLensDBLens& lens, float focalLength, JWLensProfile& profile) {
  const auto points = sortedByFocal(lens.tca);
  // As for distortion, the list must not be empty, and an unknown focal length falls back to the
  // shortest one.
  const float target = focalLength > 0 ? focalLength : points.front().focal;
  const auto b = bracket(points, target, 0.00001f);
  const float w = b.weight;
  const auto& lo = *b.lower;
  const auto& hi = *b.upper;
  profile.hasTca = true;
  profile.tcaRed[0] = lerp(lo.vr, hi.vr, w);
  profile.tcaRed[1] = lerp(lo.cr, hi.cr, w);
  profile.tcaRed[2] = lerp(lo.br, hi.br, w);
  profile.tcaBlue[0] = lerp(lo.vb, hi.vb, w);
  profile.tcaBlue[1] = lerp(lo.cb, hi.cb, w);
  profile.tcaBlue[2] = lerp(lo.bb, hi.bb, w);
  // A scale of 1 with all other terms 0 leaves red and blue where they are, so the profile reports
  // no TCA and a user of it can skip that step.
  const bool identity = std::fabs(profile.tcaRed[0] - 1) < 0.000001f &&
                        std::fabs(profile.tcaBlue[0] - 1) < 0.000001f && profile.tcaRed[1] == 0 &&
                        profile.tcaRed[2] == 0 && profile.tcaBlue[1] == 0 && profile.tcaBlue[2] == 0;
  if (identity) profile.hasTca = false;
}

void fillVignetting(const JWLensDBLens& lens, float focalLength, float fNumber, JWLensProfile& profile) {
  // A missing f-number, as well as a negative one or NaN, fails the test and is replaced by 5.6.
  const float aperture = fNumber > 0 ? fNumber : 5.6f;
  // The same value as the default distance of JWLensVignettingPoint, so points without a stated
  // distance match it exactly.
  constexpr float kDistance = 1000;
  std::vector<float> focals;
  for (const auto& p : lens.vignetting) {
    // Focals closer than 0.01 become one entry, such as 50 and 50.005. pickVignetting uses the
    // same tolerance, so it still considers the points behind a merged entry.
    const bool near =
        std::any_of(focals.begin(), focals.end(), [&](float f) { return std::fabs(f - p.focal) < 0.01f; });
    if (!near) focals.push_back(p.focal);
  }
  std::sort(focals.begin(), focals.end());
  const float target = focalLength > 0 ? focalLength : focals.front();
  float lowFocal = focals.front(), highFocal = focals.front(), weight = 0;
  if (target <= focals.front()) {
    lowFocal = highFocal = focals.front();
  } else if (target >= focals.back()) {
    lowFocal = highFocal = focals.back();
  } else {
    for (size_t i = 0; i + 1 < focals.size(); ++i) {
      // With focals 24, 50 and 105 and a target of 35, the pair is 24 and 50 and the weight 11 /
      // 26, about 0.42.
      if (focals[i] <= target && focals[i + 1] >= target) {
        lowFocal = focals[i];
        highFocal = focals[i + 1];
        const float gap = highFocal - lowFocal;
        weight = gap > 0.0001f ? (target - lowFocal) / gap : 0.f;
        break;
      }
    }
  }
  // Each end picks its own best aperture and distance, and only then are the two sets of
  // coefficients blended by focal length. Aperture itself is not interpolated.
  const JWLensVignettingPoint* lo = pickVignetting(lens.vignetting, lowFocal, aperture, kDistance);
  const JWLensVignettingPoint* hi = pickVignetting(lens.vignetting, highFocal, aperture, kDistance);
  if (!lo || !hi) return; // a listed focal always has a point; kept for safety
  profile.hasVignetting = true;
  profile.vignetting[0] = lerp(lo->k1, hi->k1, weight);
  profile.vignetting[1] = lerp(lo->k2, hi->k2, weight);
  profile.vignetting[2] = lerp(lo->k3, hi->k3, weight);
}

float clampedAmount(float amount) {
  return amount > 0 ? amount : 0.f; // NaN fails the test and gives 0
}

// The lens makers of the database, distinct and non-empty, in list order.
std::vector<std::string> lensMakers(const JWLensDatabase& db) {
  // Makers are compared with case, so two spellings may both be listed. JWLensBrand lowers their
  // first tokens, which makes the extra entry harmless.
  std::vector<std::string> makers;
  for (const auto& lens : db.lenses)
    if (!lens.maker.empty() && std::find(makers.begin(), makers.end(), lens.maker) == makers.end())
      makers.push_back(lens.maker);
  return makers;
}

// Links the camera to a fixed lens through a mount both name, then prefers the lens whose
// calibrated focal range lies nearest to the photo's focal length. Gives null if the camera is not
// found or has no mount.
const JWLensDBLens* fixedLensByMount(const JWLensDatabase& db, const JWLensExifRecord& q) {
  const JWLensDBCamera* camera = JWLensDBFindCamera(db, q);
  if (!camera || camera->mount.empty()) return nullptr;
  const JWLensDBLens* best = nullptr;
  float bestGap = 0;
  std::string bestName;
  for (const auto& lens : db.lenses) {
    if (!JWLensIsFixedLens(lens.modelEn)) continue;
    const bool mounted = std::any_of(lens.mounts.begin(), lens.mounts.end(), [&](const std::string& m) {
      return equalsIgnoringCase(m, camera->mount);
    });
    if (!mounted) continue;
    // The gap is 0 inside the range, and also when the focal length is unknown or the lens has no
    // distortion points. For a range of 9 to 26 and a photo at 28 it is 2.
    float gap = 0;
    if (q.focalLength > 0 && !lens.distortion.empty()) {
      float lo = lens.distortion.front().focal, hi = lo;
      for (const auto& p : lens.distortion) {
        lo = std::min(lo, p.focal);
        hi = std::max(hi, p.focal);
      }
      if (q.focalLength < lo)
        gap = lo - q.focalLength;
      else if (q.focalLength > hi)
        gap = q.focalLength - hi;
    }
    std::string name = lowerText(trimmed(lens.modelEn));
    // Among equal gaps the shorter English name wins, so a bare "fixed lens" is preferred to one
    // with an addition behind it.
    const bool take = !best || gap < bestGap - 0.001f ||
                      (std::fabs(gap - bestGap) <= 0.001f && name.size() < bestName.size());
    if (take) {
      best = &lens;
      bestGap = gap;
      bestName = std::move(name);
    }
  }
  if (!best) return nullptr;
  // The range may miss by up to a fifth of the focal length: at 28 a gap of 5.6 is allowed, so a
  // range ending at 26 passes and one ending at 20 does not.
  if (q.focalLength <= 0 || bestGap <= 0.2f * q.focalLength) return best;
  return nullptr;
}

const JWLensDBLens* fixedLensByCameraName(const JWLensDatabase& db, const JWLensExifRecord& q) {
  const JWLensDBLens* best = nullptr;
  float bestScore = 0;
  for (const auto& lens : db.lenses) {
    if (!JWLensIsFixedLens(lens.modelEn)) continue;
    // The lens's plain model is compared with the camera's model, not with the photo's lens name,
    // which this path does not need.
    const float score = JWLensNameSimilarity(lens.model, q.cameraModel);
    if (!best || score > bestScore) {
      best = &lens;
      bestScore = score;
    }
  }
  // The loop accepts the first fixed lens at any score, so this threshold is what rejects a poor
  // best match.
  return best && bestScore >= 0.7f ? best : nullptr;
}

// Drops lenses of a conflicting brand or aperture outright, then scores the rest by name and
// adjusts the score by maker, mount and focal length.
const JWLensDBLens* interchangeableLens(const JWLensDatabase& db, const JWLensExifRecord& q) {
  const std::string_view lensText = trimmed(q.lensModel);
  // Photos without a lens maker fall back to the camera maker, which serves only for the bonus
  // below; the brand filter does not use it.
  const std::string& makerText = q.lensMake.empty() ? q.cameraMake : q.lensMake;
  const JWLensDBCamera* camera = JWLensDBFindCamera(db, q);
  const std::string cameraMount = camera ? lowerText(camera->mount) : std::string();
  const std::vector<std::string> makers = lensMakers(db);
  std::string brand = JWLensBrand(q.lensMake, makers);
  // If neither text yields a brand, it stays empty and the filter in the loop lets every maker
  // through.
  if (brand.empty()) brand = JWLensBrand(lensText, makers);
  const float wantedAperture = JWLensApertureFromName(lensText);

  const JWLensDBLens* best = nullptr;
  float bestScore = 0;
  for (const auto& lens : db.lenses) {
    if (JWLensIsFixedLens(lens.modelEn)) continue;
    // The brand may stand in the maker or at the start of the model. Both sides are lower-case
    // tokens, so a plain comparison is enough.
    if (!brand.empty() && firstToken(lens.maker) != brand && firstToken(lens.model) != brand) continue;
    if (wantedAperture > 0) {
      const float en = lens.modelEn.empty() ? 0.f : JWLensApertureFromName(lens.modelEn);
      const float a = std::max(en, JWLensApertureFromName(lens.model));
      // A lens whose name states no aperture gives 0 and is kept. With 1.4 wanted, a lens named
      // f/1.8 is dropped however similar the rest is.
      if (a > 0 && std::fabs(a - wantedAperture) > 0.05f) continue;
    }
    float score = bestModelSimilarity(lens.model, lens.modelEn, lensText, false);
    if (!makerText.empty() && !lens.maker.empty() && eitherPrefixesOther(makerText, lens.maker))
      score += 0.18f;
    if (!cameraMount.empty() && !lens.mounts.empty()) {
      const bool fits = std::any_of(lens.mounts.begin(), lens.mounts.end(),
                                    [&](const std::string& m) { return equalsIgnoringCase(m, cameraMount); });
      // Only a known mount on both sides changes the score. A name score of 0.6 with the maker
      // bonus becomes 1.03 on a fitting mount, but 0.48 on a wrong one, which is below the final
      // threshold.
      score += fits ? 0.25f : -0.3f;
    }
    if (q.focalLength > 0 && !lens.distortion.empty()) {
      float lo = lens.distortion.front().focal, hi = lo;
      for (const auto& p : lens.distortion) {
        lo = std::min(lo, p.focal);
        hi = std::max(hi, p.focal);
      }
      // The range is stretched to half its lower and twice its upper end before the penalty
      // applies: points from 24 to 70 accept 12 to 140.
      if (q.focalLength < lo * 0.5f || q.focalLength > hi * 2) score -= 0.25f;
    }
    // Strictly greater, so the earlier lens wins a tie and a score of 0 or less is never taken.
    if (score > bestScore) {
      best = &lens;
      bestScore = score;
    }
  }
  // The two bonuses add up to only 0.43, so maker and mount cannot carry a lens over the threshold
  // without some likeness of name.
  return best && bestScore >= 0.62f ? best : nullptr;
}

// The independent lens makers whose name may begin a lens's EXIF name.
constexpr const char* kLensBrands[] = {"viltrox", "samyang", "rokinon",     "sigma",      "tamron",
                                       "tokina",  "laowa",   "venus",       "ttartisans", "meike",
                                       "yongnuo", "zeiss",   "voigtlander", "irix",       "mitakon",
                                       "sirui",   "kamlan",  "brightin",    "thypoch"};

} // namespace lens_matching_detail

// Splits text into runs of letters and numbers, so that spelling variants compare equal: "50mm
// F1.80" and "50 mm f/1.8" both give 50, mm, f, 1.8.
std::vector<std::string> JWLensTokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  bool numeric = false;
  auto finish = [&] {
    while (!current.empty() && current.back() == '.') current.pop_back();
    if (current.empty()) return;
    // Zeros are cut only after a decimal point: 2.0 becomes 2, while 50 keeps its zero.
    if (numeric && current.find('.') != std::string::npos) {
      while (!current.empty() && current.back() == '0') current.pop_back();
      if (!current.empty() && current.back() == '.') current.pop_back();
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    // A moved-from string has no specified content, so it must be cleared before the next token
    // starts.
    current.clear();
  };
  for (char c : text) {
    if (lens_matching_detail::isDigit(c)) {
      // The old token is finished before numeric changes, because finish reads that flag to decide
      // whether to trim zeros.
      if (!current.empty() && !numeric) finish();
      numeric = true;
      current.push_back(c);
    } else if (lens_matching_detail::isLetter(c)) {
      if (!current.empty() && numeric) finish();
      numeric = false;
      current.push_back(lens_matching_detail::lowerAscii(c));
    } else if (c == '.' && !current.empty() && numeric) {
      // A dot is kept only inside a number that has begun; after letters or at the start it
      // separates. Dots left at the end are removed by finish.
      current.push_back(c);
    } else {
      finish();
    }
  }
  finish();
  return tokens;
}

bool JWLensIsNumericToken(std::string_view token) {
  bool digit = false;
  for (char c : token) {
    if (lens_matching_detail::isDigit(c))
      digit = true;
    else if (c != '.')
      return false;
  }
  // An empty token or one of dots alone is not a number.
  return digit;
}

// Numbers weigh double, as they tell lenses apart better than words. For candidate "35mm f2" and
// query "35mm f1.4", 35, mm and f match with 4, the missing 1.4 costs 2 and the leftover 2 costs
// 1: 4 / 7, about 0.57. Swapping the arguments can change the result.
float JWLensNameSimilarity(std::string_view candidate, std::string_view query) {
  const auto a = JWLensTokenize(candidate);
  const auto b = JWLensTokenize(query);
  if (a.empty() || b.empty()) return 0;
  // Each candidate token can be matched once, so a word repeated in the query does not score twice
  // on a single occurrence.
  std::vector<bool> used(a.size(), false);
  float matched = 0, unmatched = 0;
  for (const auto& token : b) {
    const float weight = JWLensIsNumericToken(token) ? 2.f : 1.f;
    bool found = false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!used[i] && a[i] == token) {
        used[i] = true;
        found = true;
        break;
      }
    }
    (found ? matched : unmatched) += weight;
  }
  // Extra tokens in the candidate cost half of what missing ones do, so a longer database name
  // still scores well against a short query.
  for (size_t i = 0; i < a.size(); ++i)
    if (!used[i]) unmatched += JWLensIsNumericToken(a[i]) ? 1.f : 0.5f;
  const float total = matched + unmatched;
  return total > 0 ? matched / total : 0.f;
}

float JWLensApertureFromName(std::string_view text) {
  // Takes the number right after a separate token f, so "F2.8", "f/2.8" and "f/2.8-4" all give
  // 2.8. A name without this pattern gives 0, which callers treat as unknown.
  const auto tokens = JWLensTokenize(text);
  for (size_t i = 1; i < tokens.size(); ++i)
    if (tokens[i - 1] == "f" && JWLensIsNumericToken(tokens[i]))
      return lens_matching_detail::tokenNumber(tokens[i]);
  return 0;
}

bool JWLensIsFixedLens(std::string_view text) {
  const std::string t = lens_matching_detail::lowerText(lens_matching_detail::trimmed(text));
  constexpr std::string_view kFixed = "fixed lens";
  if (t == kFixed) return true;
  // The length test comes first because the next character is read. Requiring a comma or space
  // there keeps "fixed lenses" out.
  return t.size() > kFixed.size() && t.compare(0, kFixed.size(), kFixed) == 0 &&
         (t[kFixed.size()] == ',' || t[kFixed.size()] == ' ');
}

std::string JWLensBrand(std::string_view text, const std::vector<std::string>& makers) {
  const std::string first = lens_matching_detail::firstToken(text);
  // A name that starts with a number, such as a focal length, states no brand.
  if (first.empty() || JWLensIsNumericToken(first)) return {};
  for (const char* brand : lens_matching_detail::kLensBrands)
    if (first == brand) return first;
  for (const auto& maker : makers)
    if (lens_matching_detail::firstToken(maker) == first) return first;
  return {};
}

std::string JWLensDBLensName(const JWLensDBLens& lens, std::string_view modelText) {
  const std::string_view maker = lens_matching_detail::trimmed(lens.maker);
  const std::string_view model = lens_matching_detail::trimmed(modelText);
  if (model.empty()) return std::string(maker);
  // A model that already begins with the maker is not given it twice. JWLensDBFindLens compares
  // against this same form, so a change here also changes which stored names are found.
  if (maker.empty() || lens_matching_detail::startsWithIgnoringCase(model, maker)) return std::string(model);
  std::string name(maker);
  name += ' ';
  name += model;
  return name;
}

const JWLensDBCamera* JWLensDBFindCamera(const JWLensDatabase& db, const JWLensExifRecord& q) {
  using namespace lens_matching_detail;
  if (q.cameraModel.empty()) return nullptr;
  const std::string key = lowerText(trimmed(q.cameraModel));
  // The exact pass covers the whole list first, so a merely similar camera cannot win over an
  // equal one further down. It ignores the maker.
  for (const auto& camera : db.cameras)
    if (lowerText(camera.model) == key || (!camera.modelEn.empty() && lowerText(camera.modelEn) == key))
      return &camera;
  const JWLensDBCamera* best = nullptr;
  float bestScore = 0;
  for (const auto& camera : db.cameras) {
    // With a maker in the photo, cameras of other makers and those without one are left out of the
    // similarity search.
    if (!q.cameraMake.empty() && (camera.maker.empty() || !eitherPrefixesOther(camera.maker, q.cameraMake)))
      continue;
    const float score = bestModelSimilarity(camera.model, camera.modelEn, q.cameraModel, false);
    if (!best || score > bestScore) {
      best = &camera;
      bestScore = score;
    }
  }
  return best && bestScore >= 0.75f ? best : nullptr;
}

// The first lens in list order whose full name equals the query, ignoring case. The result points
// into db.lenses, so the caller must keep the database locked or unchanged while using it.
const JWLensDBLens* JWLensDBFindLens(const JWLensDatabase& db, std::string_view name) {
  using namespace lens_matching_detail;
  if (name.empty()) return nullptr;
  const std::string key = lowerText(trimmed(name));
  for (const auto& lens : db.lenses) {
    if (lowerText(JWLensDBLensName(lens, lens.model)) == key) return &lens;
    // A fixed-lens English name can stand for several lenses and so does not identify one.
    if (!lens.modelEn.empty() && !JWLensIsFixedLens(lens.modelEn) &&
        lowerText(JWLensDBLensName(lens, lens.modelEn)) == key)
      return &lens;
  }
  return nullptr;
}

float JWLensDBCameraCropFactor(const JWLensExifRecord& exif) {
  JWLensDatabase& db = JWLensDBShared();
  std::lock_guard lock(db.mutex);
  JWLensDBLoadIfNeeded(db);
  const JWLensDBCamera* camera = JWLensDBFindCamera(db, exif);
  // The value is copied out before the lock is released; 0 stands for a camera that was not found.
  return camera ? camera->cropFactor : 0.f;
}

std::string JWLensDBAutoMatchLens(const JWLensExifRecord& exif) {
  JWLensDatabase& db = JWLensDBShared();
  std::lock_guard lock(db.mutex);
  JWLensDBLoadIfNeeded(db);
  const JWLensDBLens* lens = nullptr;
  // Fixed lenses are tried first, and they need only the camera model. The lens model comes into
  // play when neither path finds one.
  if (!exif.cameraModel.empty()) {
    lens = lens_matching_detail::fixedLensByMount(db, exif);
    if (!lens) lens = lens_matching_detail::fixedLensByCameraName(db, exif);
  }
  if (!lens && !exif.lensModel.empty()) lens = lens_matching_detail::interchangeableLens(db, exif);
  // Returns its own string with the plain model, so nothing refers to the database after
  // unlocking.
  return lens ? JWLensDBLensName(*lens, lens->model) : std::string();
}

JWLensProfile JWLensDBProfile(const std::string& lensName, float focalLength, float fNumber,
                              float cameraCropFactor, float distortionAmount, float vignettingAmount,
                              float tcaAmount) {
  JWLensProfile profile;
  // The amounts are set before the early returns, so a profile without a lens still carries them.
  profile.distortionAmount = lens_matching_detail::clampedAmount(distortionAmount);
  profile.vignettingAmount = lens_matching_detail::clampedAmount(vignettingAmount);
  profile.tcaAmount = lens_matching_detail::clampedAmount(tcaAmount);
  if (lensName.empty()) return profile;

  JWLensDatabase& db = JWLensDBShared();
  std::lock_guard lock(db.mutex);
  JWLensDBLoadIfNeeded(db);
  const JWLensDBLens* lens = JWLensDBFindLens(db, lensName);
  // A name without an exact match, such as one written slightly differently, gets the most similar
  // lens if it reaches 0.72.
  if (!lens) {
    const JWLensDBLens* best = nullptr;
    float bestScore = 0;
    for (const auto& candidate : db.lenses) {
      const float score =
          lens_matching_detail::bestModelSimilarity(candidate.model, candidate.modelEn, lensName, true);
      if (!best || score > bestScore) {
        best = &candidate;
        bestScore = score;
      }
    }
    if (best && bestScore >= 0.72f) lens = best;
  }
  if (!lens) return profile;

  // Both factors must be known, which also rules out a division by zero. A lens calibrated at 1.0
  // on a camera of 1.5 gives a scale of about 0.67.
  if (lens->cropFactor > 0.05f && cameraCropFactor > 0.05f)
    profile.radiusScale = lens->cropFactor / cameraCropFactor;
  // The fill functions read the first point without a test, so these checks for empty lists are
  // required.
  if (!lens->distortion.empty()) lens_matching_detail::fillDistortion(*lens, focalLength, profile);
  if (!lens->tca.empty()) lens_matching_detail::fillTca(*lens, focalLength, profile);
  if (!lens->vignetting.empty()) lens_matching_detail::fillVignetting(*lens, focalLength, fNumber, profile);
  return profile;
}

std::string JWLensDBDisplayText(const JWLensExifRecord& exif, const std::string& lensName) {
  using lens_matching_detail::trimmed;
  std::string_view first = trimmed(exif.cameraModel);
  // Each half has its own fallback: the camera model gives way to its maker, and the given lens
  // name to the photo's own lens text.
  if (first.empty()) first = trimmed(exif.cameraMake);
  std::string_view second = trimmed(lensName);
  if (second.empty()) second = trimmed(exif.lensModel);
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  std::string text(first);
  // The two bytes are the UTF-8 form of a middle dot. The separator appears only when both halves
  // have text.
  text += " \xC2\xB7 ";
  text += second;
  return text;
}
