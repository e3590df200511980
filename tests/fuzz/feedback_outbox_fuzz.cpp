// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the feedback outbox: the bytes are one entry file as the sender finds it in the
// outbox folder (written by an earlier run, cut short by a crash, or edited by hand). The sender
// lists it, reads it, and uploads the payload it hands back: that payload is compact JSON that
// reads back as the same object, and written into the outbox again it comes back unchanged.
#include "foundation/json.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "win/feedback/outbox.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxInputBytes = 256u << 10;

using fuzz_support::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string& scratch = fuzz_scratch::folder("feedback_outbox_fuzz");
  fuzz_scratch::empty(scratch);
  const std::string folder = scratch + "/feedback-outbox";
  if (!pm::feedback::ensureFolder(folder)) return 0;
  const std::string name = pm::feedback::outboxFileName(1767225600000, 1767225600000.0, "0000CAFE");
  if (!fuzz_scratch::writeFile(folder + "/" + name,
                               std::string_view(reinterpret_cast<const char*>(data), size)))
    return 0;
  const std::vector<std::string> listed = pm::feedback::listOutbox(folder);
  require(listed.size() == 1 && listed[0] == folder + "/" + name);

  double id = -1;
  std::string payload;
  if (!pm::feedback::readOutboxEntry(listed[0], &id, &payload)) return 0;
  vxjson::JsonValue body;
  require(vxjson::parse(payload, &body) && body.kind == vxjson::JsonValue::Kind::Object);
  require(vxjson::serialize(body, false) == payload);

  // Queued again (as the sender queues a report), it reads back as it was.
  const double stamp = std::isfinite(id) && id >= 0 && id < 1e15 ? std::trunc(id) : 1767225600001.0;
  std::string path;
  require(pm::feedback::enqueue(folder, stamp, 1767225600002, payload, "0000BEEF", &path));
  double again = -1;
  std::string payloadAgain;
  require(pm::feedback::readOutboxEntry(path, &again, &payloadAgain));
  require(again == stamp && payloadAgain == payload);
  require(pm::feedback::listOutbox(folder).size() == (path == listed[0] ? 1u : 2u));
  return 0;
}
