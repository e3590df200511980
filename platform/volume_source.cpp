// SPDX-License-Identifier: GPL-3.0-or-later
// The mountinfo parser, the remembered volumes, the fixture source, the installed-source slot and
// the timed probe.
#include "platform/volume_source.h"

#include "foundation/atomic_write.h"
#include "foundation/dispatch.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace pm::platform {

namespace volume_source_detail {

// More remembered volumes than any photographer plugs in; the oldest are dropped past it.
constexpr size_t kMaxKnownVolumes = 256;
// known-volumes.json holds a few records; anything this large is not ours.
constexpr uint64_t kMaxKnownVolumesFileBytes = 1 << 20;

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// mountinfo writes space, tab, newline and backslash in names as "\ooo".
std::string decodeMountinfoField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Three octal digits must follow the backslash, otherwise it is copied as an ordinary
    // character. For "\040" the sum is 0 + 4 * 8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      out +=
          static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Runs of spaces count as one separator, so no field is empty. The fields are views into line and
// are valid only as long as its text is.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool parseUnsigned(std::string_view text, unsigned& value) {
  // Nine digits give at most 999999999, which fits a 32-bit unsigned, so the loop cannot overflow.
  // On a bad character value may already hold the digits before it.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

std::string homeFromEnvironment() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? pm::path::normalized(home) : std::string();
}

} // namespace volume_source_detail

std::vector<MountEntry> parseMountinfo(std::string_view text) {
  namespace d = volume_source_detail;
  std::vector<MountEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = d::splitFields(text.substr(pos, end - pos));
    // Moved on before any continue below, so a skipped line cannot be read twice. After a last
    // line without a newline, pos passes the end and the loop stops.
    pos = end + 1;
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    if (f.size() < 9) continue;
    // The number of optional fields varies, so the type and source are found from the "-". In "40
    // 25 8:17 / /media/card rw shared:5 - vfat /dev/sdb1 rw" the dash is field 7, the type field 8
    // and the source field 9; without "shared:5" each is one lower.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) continue;
    MountEntry e;
    const size_t colon = f[2].find(':');
    if (colon == std::string_view::npos || !d::parseUnsigned(f[2].substr(0, colon), e.major) ||
        !d::parseUnsigned(f[2].substr(colon + 1), e.minor))
      continue;
    e.root = d::decodeMountinfoField(f[3]);
    // Escapes are decoded only after the line was split, as a decoded space would otherwise cut
    // the mount point in two.
    e.mountPoint = pm::path::normalized(d::decodeMountinfoField(f[4]));
    if (e.mountPoint.empty() || e.mountPoint[0] != '/') continue;
    e.fsType = d::decodeMountinfoField(f[dash + 1]);
    e.source = d::decodeMountinfoField(f[dash + 2]);
    entries.push_back(std::move(e));
  }
  return entries;
}

// ---- Remembered volumes ----

KnownVolumes::KnownVolumes(std::function<std::string()> filePath) : filePath_(std::move(filePath)) {}

std::vector<KnownVolume> KnownVolumes::all() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return volumes_;
}

void KnownVolumes::remember(const KnownVolume& volume) {
  if (volume.root.empty()) return;
  std::lock_guard lock(mutex_);
  loadLocked();
  // The root alone identifies a volume: another card mounted at the same place replaces the
  // earlier record.
  auto it = std::find_if(volumes_.begin(), volumes_.end(),
                         [&](const KnownVolume& v) { return v.root == volume.root; });
  if (it != volumes_.end()) {
    // An unchanged record returns here without a write and keeps its place. A changed one is
    // erased and appended, so the order follows the last change and not the last sighting.
    if (it->driveType == volume.driveType && it->fileSystem == volume.fileSystem && it->uuid == volume.uuid &&
        it->label == volume.label)
      return;
    volumes_.erase(it);
  }
  volumes_.push_back(volume);
  // Runs after the append, so the volume just added survives. With 257 records the first is
  // dropped.
  if (volumes_.size() > volume_source_detail::kMaxKnownVolumes)
    volumes_.erase(volumes_.begin(), volumes_.end() - volume_source_detail::kMaxKnownVolumes);
  saveLocked();
}

void KnownVolumes::loadLocked() {
  if (loaded_) return;
  // Set before anything can fail, so the file is tried once only and a damaged one is not read and
  // logged again on every call.
  loaded_ = true;
  if (filePath_) file_ = filePath_();
  // file_ stays set when the file does not exist yet, and the first saveLocked() creates it.
  if (file_.empty() || !pm::path::exists(file_)) return;
  std::string text;
  std::string error;
  vxjson::JsonValue doc;
  if (!pm::readInputFile(file_, text, &error, volume_source_detail::kMaxKnownVolumesFileBytes) ||
      !vxjson::parse(text, &doc, &error)) {
    pm::log::write("offline", "known-volumes.json not read, the remembered volumes start afresh: " + error);
    return;
  }
  const vxjson::JsonValue* list = doc.find("volumes");
  if (!list || list->kind != vxjson::JsonValue::Kind::Array) return;
  for (const vxjson::JsonValue& v : list->elements) {
    KnownVolume k;
    k.root = pm::path::normalized(v.getString("root"));
    if (k.root.empty() || k.root[0] != '/') continue;
    const int64_t type = v.getInteger("driveType");
    // The range matches kDriveUnknown to kDriveRamDisk. A stored 9 becomes 0, which also keeps the
    // cast from wrapping a large number into a valid type.
    k.driveType = type >= 0 && type <= 6 ? static_cast<uint8_t>(type) : 0;
    k.fileSystem = v.getString("fileSystem");
    k.uuid = v.getString("uuid");
    k.label = v.getString("label");
    volumes_.push_back(std::move(k));
  }
}

// Writes the whole list in its order, which loadLocked() relies on to get the oldest first. The
// caller holds mutex_. A failed write is only logged; the list in memory stays in use, and the
// next changed record tries again.
void KnownVolumes::saveLocked() {
  if (file_.empty()) return;
  vxjson::JsonValue list = vxjson::JsonValue::array();
  for (const KnownVolume& k : volumes_) {
    vxjson::JsonValue v = vxjson::JsonValue::object();
    v.set("root", vxjson::JsonValue::fromString(k.root));
    v.set("driveType", vxjson::JsonValue::fromNumber(k.driveType));
    v.set("fileSystem", vxjson::JsonValue::fromString(k.fileSystem));
    v.set("uuid", vxjson::JsonValue::fromString(k.uuid));
    v.set("label", vxjson::JsonValue::fromString(k.label));
    list.push(std::move(v));
  }
  vxjson::JsonValue doc = vxjson::JsonValue::object();
  doc.set("volumes", std::move(list));
  const pm::AtomicWriteResult result = pm::atomicWriteFile(file_, vxjson::serialize(doc) + "\n");
  if (!result) pm::log::write("offline", "known-volumes.json not saved: " + result.error);
}

// ---- Fixture source ----

class FixtureMountTableWaiter : public MountTableWaiter {
public:
  explicit FixtureMountTableWaiter(FixtureVolumeSource& source) : source_(source) {
    std::lock_guard lock(source_.mutex_);
    // Starting from the current generation, the waiter reports only changes made after it was
    // created.
    seen_ = source_.generation_;
  }

  bool wait(int timeoutMs) override {
    std::unique_lock lock(source_.mutex_);
    // Comparing generations also catches a change made between two waits, when nobody was there to
    // be notified. The predicate runs with the source's mutex held.
    auto ready = [&] { return woken_ || source_.generation_ != seen_; };
    if (timeoutMs < 0)
      source_.changed_.wait(lock, ready);
    else
      source_.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    const bool changed = source_.generation_ != seen_;
    // Several changes count as one: with seen_ at 3 and the generation at 5, this wait returns
    // true and the next one blocks.
    seen_ = source_.generation_;
    woken_ = false;
    return changed;
  }

  void wake() override {
    std::lock_guard lock(source_.mutex_);
    woken_ = true;
    // All waiters of the source share one condition variable, so notifying a single one could
    // rouse the wrong waiter; the others find their own woken_ false and sleep on.
    source_.changed_.notify_all();
  }

private:
  FixtureVolumeSource& source_; // outlives its waiters (the mount watcher holds the source)
  uint64_t seen_ = 0;
  bool woken_ = false; // guarded by the source's mutex
};

// The lambda keeps its own copy of the file name, as KnownVolumes asks for it only on first use,
// when options is gone.
FixtureVolumeSource::FixtureVolumeSource(Options options)
    : VolumeSource([file = options.knownVolumesFile] { return file; }),
      mounts_(std::make_shared<const std::vector<MountEntry>>(parseMountinfo(options.mountinfo))),
      devices_(std::move(options.devices)), home_(std::move(options.home)) {}

void FixtureVolumeSource::setMountinfo(std::string text) {
  // Parsed before the lock is taken, so readers wait only for the pointer swap. Lists already
  // handed out stay unchanged.
  auto parsed = std::make_shared<const std::vector<MountEntry>>(parseMountinfo(text));
  std::lock_guard lock(mutex_);
  mounts_ = std::move(parsed);
  ++generation_;
  changed_.notify_all();
}

void FixtureVolumeSource::setDevices(std::map<std::string, FixtureDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
  // A device change raises the generation too, so watchers also notice a share that stops
  // answering while the mount table stays the same.
  ++generation_;
  changed_.notify_all();
}

std::shared_ptr<const std::vector<MountEntry>> FixtureVolumeSource::mounts() {
  std::lock_guard lock(mutex_);
  return mounts_;
}

DeviceFacts FixtureVolumeSource::device(const MountEntry& mount) {
  DeviceFacts facts;
  std::lock_guard lock(mutex_);
  auto it = devices_.find(mount.source);
  if (it == devices_.end()) {
    facts.isBlockDevice = mount.source.rfind("/dev/", 0) == 0;
    return facts;
  }
  facts.isBlockDevice = it->second.block;
  facts.removable = it->second.removable;
  facts.uuid = it->second.uuid;
  facts.label = it->second.label;
  facts.fsType = it->second.fsType;
  return facts;
}

bool FixtureVolumeSource::answers(const MountEntry& mount) {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(mount.source);
  return it == devices_.end() || it->second.answers;
}

std::string FixtureVolumeSource::homeFolder() {
  // A home given in the options wins over HOME, which keeps a test independent of its environment.
  if (home_) return pm::path::normalized(*home_);
  return volume_source_detail::homeFromEnvironment();
}

std::unique_ptr<MountTableWaiter> FixtureVolumeSource::changeWaiter() {
  return std::make_unique<FixtureMountTableWaiter>(*this);
}

bool parseDeviceTable(std::string_view json, std::map<std::string, FixtureDevice>& devices,
                      std::string* error) {
  using Kind = vxjson::JsonValue::Kind;
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  vxjson::JsonValue doc;
  std::string parseError;
  if (!vxjson::parse(json, &doc, &parseError)) return fail("device table: " + parseError);
  if (doc.kind != Kind::Object) return fail("device table: not a JSON object");
  // Collected apart and moved to devices only at the end, so a failure halfway leaves the caller's
  // table untouched.
  std::map<std::string, FixtureDevice> out;
  for (const vxjson::JsonMember& m : doc.members) {
    if (m.value.kind != Kind::Object) return fail("device table: \"" + m.key + "\" is not an object");
    FixtureDevice d;
    for (const vxjson::JsonMember& f : m.value.members) {
      std::string* text = f.key == "uuid"    ? &d.uuid
                          : f.key == "label" ? &d.label
                          : f.key == "type"  ? &d.fsType
                                             : nullptr;
      bool* flag = f.key == "removable" ? &d.removable
                   : f.key == "block"   ? &d.block
                   : f.key == "answers" ? &d.answers
                                        : nullptr;
      // At most one of text and flag is set for a key, and neither for an unknown one.
      // {"removable": "yes"} has a flag but a string value, so it fails like an unknown member.
      if (text && f.value.kind == Kind::String)
        *text = f.value.string;
      else if (flag && f.value.kind == Kind::Bool)
        *flag = f.value.boolean;
      else
        return fail("device table: \"" + m.key + "\": member \"" + f.key +
                    "\" is unknown or of the wrong type");
    }
    out[m.key] = std::move(d);
  }
  devices = std::move(out);
  return true;
}

// ---- The installed source ----

namespace volume_source_detail {

std::mutex& sourceMutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference leads to the shared slot itself, so it may be used only while sourceMutex() is
// held.
std::shared_ptr<VolumeSource>& installedSource() {
  static std::shared_ptr<VolumeSource> source;
  return source;
}

} // namespace volume_source_detail

std::shared_ptr<VolumeSource> volumeSource() {
  std::lock_guard lock(volume_source_detail::sourceMutex());
  auto& source = volume_source_detail::installedSource();
  // Made under the lock, so two first callers get the same source. The returned pointer keeps a
  // source alive for its users after setVolumeSource() has replaced it.
  if (!source) source = makeLiveVolumeSource();
  return source;
}

void setVolumeSource(std::shared_ptr<VolumeSource> source) {
  std::lock_guard lock(volume_source_detail::sourceMutex());
  volume_source_detail::installedSource() = std::move(source);
}

// ---- Timed probe ----

struct TimedProbe::State {
  struct Entry {
    bool running = false;
    bool result = false;
    // The time limit counts from here for every caller that joins the probe, not from the caller's
    // own arrival.
    std::chrono::steady_clock::time_point started;
  };
  std::mutex mutex;
  std::condition_variable done;
  std::map<std::string, Entry> entries;
};

TimedProbe::TimedProbe(int timeoutMs) : state_(std::make_shared<State>()), timeoutMs_(timeoutMs) {}

TimedProbe::~TimedProbe() = default;

bool TimedProbe::run(const std::string& key, std::function<bool()> probe) {
  // One concurrent queue for every probe of the process; a probe stuck in the kernel holds one
  // of its workers, and at most one probe per key runs at a time.
  static const vxdispatch::dispatch_queue_t queue =
      vxdispatch::dispatch_queue_create("plovermark.volume-probe", vxdispatch::kQueueConcurrent);
  const auto limit = std::chrono::milliseconds(timeoutMs_);
  std::unique_lock lock(state_->mutex);
  // References into a std::map stay valid when other keys are added, and entries are not erased,
  // so entry can be used while other keys come in.
  State::Entry& entry = state_->entries[key];
  const auto now = std::chrono::steady_clock::now();
  if (entry.running) {
    // With a limit of 1500 ms and a probe started at 0, a caller at 1000 joins it and waits 500 ms
    // at most, while one at 2000 gets false at once.
    if (now - entry.started >= limit) return false;
  } else {
    entry.running = true;
    entry.started = now;
    // The task holds the state by shared pointer, since a hung probe may finish after the
    // TimedProbe is destroyed.
    auto task = [state = state_, key, probe = std::move(probe)] {
      bool result = false;
      try {
        result = probe();
      } catch (...) {
        // An exception counts as no answer. It must not skip the lines below, or running would
        // stay true and the key would be refused from then on.
        result = false;
      }
      std::lock_guard done(state->mutex);
      State::Entry& e = state->entries[key];
      e.running = false;
      e.result = result;
      state->done.notify_all();
    };
    if (!queue->pushOrWithdraw(std::move(task))) {
      // No task will clear the flag when the queue did not take it, so it is cleared here and the
      // next run can try again.
      entry.running = false;
      return false;
    }
  }
  const auto deadline = entry.started + limit;
  // The wait releases the mutex, which the task needs to store its result. The entry is looked up
  // again on each wake because done serves all keys.
  state_->done.wait_until(lock, deadline, [&] { return !state_->entries[key].running; });
  const State::Entry& after = state_->entries[key];
  // A result left by an earlier probe does not count while the present one is still running.
  return !after.running && after.result;
}

} // namespace pm::platform
