// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/stage/vg/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

namespace vg::systemfonts {
namespace {

// An answer being looked up has no value yet; waiters sleep on the table's condition.
struct Answer {
  bool ready = false;
  std::optional<Face> face;
};
struct Bytes {
  bool ready = false;
  std::shared_ptr<const std::vector<unsigned char>> data;
};

// The lock guards every field here and is released during the slow work. Both maps share one
// condition, so a waiter may be woken by an unrelated answer and has to recheck its own entry.
struct Table {
  std::mutex lock;
  std::condition_variable changed;
  std::string language;
  std::map<std::pair<std::string, uint32_t>, Answer> answers;
  std::map<std::string, Bytes> files;
};

Table& table() {
  static Table* t = new Table; // lives for the process
  return *t;
}

// Atomic because they are raised while the table's lock is not held.
std::atomic<uint64_t> lookups{0}, reads{0};

bool askable(uint32_t cp) {
  return cp >= 1 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// The first face fontconfig sorts for the character that holds it and is not colour-only.
std::optional<Face> askFontconfig(uint32_t cp, const std::string& lang) {
  ++lookups;
  std::optional<Face> found;
  FcPattern* pat = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, cp);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  if (!lang.empty()) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
  // The configuration's rules and then the defaults have to be filled in before the pattern is
  // sorted.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &res);
  for (int i = 0; set && i < set->nfont && !found; i++) {
    FcCharSet* fcs = nullptr;
    // Sorting ranks faces by closeness to the pattern and does not promise coverage, so each one
    // is checked for the character itself.
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &fcs) != FcResultMatch || !FcCharSetHasChar(fcs, cp))
      continue;
    FcBool color = FcFalse;
    // A face that does not state the property counts as not coloured.
    if (FcPatternGetBool(set->fonts[i], FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    // The file name belongs to the font set, so it is copied into the Face before the set is
    // destroyed.
    found = Face{reinterpret_cast<const char*>(file), index};
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  return found;
}

std::shared_ptr<const std::vector<unsigned char>> readFile(const std::string& path, size_t maxBytes) {
  ++reads;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff size = in.tellg();
  // The stream was opened at its end, so the position is the size; a failed tellg gives -1 and is
  // refused here along with empty files. A file of exactly maxBytes is accepted.
  if (size <= 0 || size_t(size) > maxBytes) return nullptr;
  auto out = std::make_shared<std::vector<unsigned char>>(size_t(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out->data()), size);
  if (!in) return nullptr;
  return out;
}

} // namespace

void setLanguage(const std::string& language) {
  // The interface's script tags become the regions fontconfig's language table knows.
  const std::string lang = language == "zh-Hans" ? "zh-CN" : language == "zh-Hant" ? "zh-TW" : language;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.language = lang;
}

std::string language() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.language;
}

bool start() {
  // The result of the first call is kept, so a failed start is not tried again.
  static const bool started = FcInit() == FcTrue;
  return started;
}

std::optional<Face> faceFor(uint32_t cp) {
  if (!askable(cp) || !start()) return std::nullopt;
  Table& t = table();
  std::unique_lock<std::mutex> g(t.lock);
  const auto key = std::make_pair(t.language, cp);
  // Whoever inserts the entry does the lookup: of two threads asking for U+3042 under "ja", the
  // first gets fresh as true and asks fontconfig, the second waits.
  auto [it, fresh] = t.answers.try_emplace(key);
  if (!fresh) {
    t.changed.wait(g, [&] { return t.answers[key].ready; });
    return t.answers[key].face;
  }
  g.unlock(); // fontconfig is never called under the lock
  std::optional<Face> face = askFontconfig(cp, key.first);
  g.lock();
  // Found again by key, since resetForTesting may have cleared the map while the lock was
  // released.
  Answer& a = t.answers[key];
  // After such a reset another thread may have answered first; its answer then stands.
  if (!a.ready) {
    a.face = std::move(face);
    a.ready = true;
  }
  t.changed.notify_all();
  return a.face;
}

std::shared_ptr<const std::vector<unsigned char>> fileBytes(const std::string& path, size_t maxBytes) {
  Table& t = table();
  std::unique_lock<std::mutex> g(t.lock);
  auto [it, fresh] = t.files.try_emplace(path);
  if (!fresh) {
    t.changed.wait(g, [&] { return t.files[path].ready; });
    return t.files[path].data;
  }
  g.unlock();
  std::shared_ptr<const std::vector<unsigned char>> data = readFile(path, maxBytes);
  g.lock();
  Bytes& b = t.files[path];
  // A null result is marked ready too, so an unreadable file is not opened again by later callers.
  if (!b.ready) {
    b.data = std::move(data);
    b.ready = true;
  }
  t.changed.notify_all();
  return b.data;
}

namespace detail {
uint64_t lookupCount() {
  return lookups.load();
}
uint64_t fileReadCount() {
  return reads.load();
}
void resetForTesting() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // The language and both counters are left as they were, so tests need to compare counts before
  // and after.
  t.answers.clear();
  t.files.clear();
}
} // namespace detail

} // namespace vg::systemfonts
