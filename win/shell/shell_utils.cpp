// SPDX-License-Identifier: GPL-3.0-or-later
// Small shell functions: the current shell, scales, program folder, notices, orientation hook.
#include "win/shell/shell_utils.h"

#include "foundation/folders.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "win/shell/services.h"

#include <atomic>

namespace pm::app {
namespace {

// Start-up stores the pointer while any thread may call shell(), so it is atomic instead of being
// guarded by a lock.
std::atomic<Shell*> currentShell{nullptr};
std::atomic<void*> stageWindow{nullptr};

} // namespace

Shell* shell() {
  return currentShell.load();
}

void setShell(Shell* current) {
  // The exchange succeeds while the stored pointer is still null. On failure it writes the stored
  // pointer into the local none, which is dropped, so the first shell stays.
  Shell* none = nullptr;
  currentShell.compare_exchange_strong(none, current);
}

float dpiScale(void* window) {
  Shell* s = shell();
  if (!window || !s) return 1.0f;
  const double scale = s->scaleOf(window);
  // scaleOf reports an unknown scale as 0, and callers may multiply or divide by the result, so 0
  // becomes 1.0 while 1.5 passes through.
  return scale > 0 ? static_cast<float>(scale) : 1.0f;
}

double xamlScale() {
  Shell* s = shell();
  if (!s) return 1.0;
  const double scale = s->contentScale();
  // dpiScale also copes with a null main window, so the result stays positive: content scale 0
  // with window scale 2 gives 2.0, and with no window 1.0.
  return scale > 0 ? scale : dpiScale(s->nativeWindow());
}

std::string executableFolder() {
  std::string folder = pm::folders::executableFolder();
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string utf8FromWide(std::u16string_view wide) {
  return wide.empty() ? std::string() : pm::text::wideToUtf8(wide);
}

std::u16string wideFromUtf8(std::string_view utf8) {
  return utf8.empty() ? std::u16string() : pm::text::utf8ToWide(utf8);
}

void* stageWindowHandle() {
  return stageWindow.load();
}
void setStageWindowHandle(void* window) {
  stageWindow.store(window);
}

void showNote(const std::string& text, int kind) {
  if (Shell* s = shell()) s->showNotice(text, kind);
  pm::log::app("note: " + text);
}

void showNoteIfAny(const std::string& text) {
  if (!text.empty()) showNote(text, 0);
}

int orientationHook(const char* path) {
  if (!path) return 1;
  const pm::model::Orientation o = pm::model::orientationOf(path);
  // The % operator keeps the sign in C++, so 4 is added before the second %: -1 gives -1, then 3,
  // and 5 gives 1, then 5, then 1.
  const int turns = ((o.quarterTurns % 4) + 4) % 4;
  // The inverse of the picture code's table, so that every orientation reads the same one.
  for (int code = 1; code <= 8; ++code) {
    const vxlib::imageio::OrientationTransform t = vxlib::imageio::transformOfOrientation(code);
    // The lowest matching code wins; the comparison needs turns already reduced to 0 to 3.
    if (t.mirrored == o.mirrored && t.quarterTurns == turns) return code;
  }
  return 1;
}

} // namespace pm::app

namespace pm::log {
void app(std::string_view text) {
  write("app", text);
}
} // namespace pm::log
