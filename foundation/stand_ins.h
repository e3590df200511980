// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins of services whose owner is not built: their once-per-name log line and the census.
//
// A lower layer reaches a service of a higher one through a slot. While a slot is empty its
// stand-in answers no/empty and says so once per process: "stand-in: <name>" in the layer's log
// category. Each slot table registers a lister of its still-empty slots, named as their stand-ins
// log them; census() gathers every table's, so the program can say at start which services are
// missing.
//
// Every function here may be called from any thread. A table's lister runs on the thread that
// asks for the census and must read its table as that table's own rules allow (the program asks
// on the UI thread).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pm::standin {

// A stand-in's name with its "already logged" flag. Made by name() and never destroyed, so a
// stand-in called per grid cell from many threads keeps a pointer to it and pays one relaxed load
// on each later call.
class Name {
public:
  explicit Name(std::string text) : text_(std::move(text)) {}
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;

  const std::string& text() const { return text_; }
  bool said() const { return said_.load(std::memory_order_relaxed); }
  // Logs "stand-in: <name>" (and " <detail>" when given) the first time; later calls do nothing.
  void announce(std::string_view category, std::string_view detail = {}) const {
    if (!said_.load(std::memory_order_relaxed)) announceFirst(category, detail);
  }

private:
  friend void forgetAnnouncedForTesting();
  void announceFirst(std::string_view category, std::string_view detail) const;

  std::string text_;
  mutable std::atomic<bool> said_{false};
};

// The one Name of this text in the process.
const Name& name(std::string_view text);

// name(text).announce(category, detail).
void announce(std::string_view category, std::string_view text, std::string_view detail = {});

// The names announced so far in this process, sorted.
std::vector<std::string> announced();

// ---- Function slots

// The stand-in a function slot holds until its owner fills it: it announces its name on each call
// and gives the answer function's result, or the empty value of the result type without one.
template <class Signature> struct Stub;
template <class R, class... A> struct Stub<R(A...)> {
  const Name* name = nullptr;
  std::string_view category; // a literal: the stub outlives any buffer
  R (*answer)(A...) = nullptr;

  R operator()(A... args) const {
    name->announce(category);
    if constexpr (std::is_void_v<R>) {
      if (answer) answer(std::forward<A>(args)...);
    } else {
      return answer ? answer(std::forward<A>(args)...) : R();
    }
  }
};

// Puts the stand-in into the slot. answer is a function or a lambda without captures taking the
// slot's exact parameters; without it the stand-in answers the empty value.
template <class R, class... A>
void fill(std::function<R(A...)>& slot, std::string_view category, std::string_view text,
          R (*answer)(A...) = nullptr) {
  slot = Stub<R(A...)>{&name(text), category, answer};
}
template <class R, class... A, class F, class = std::enable_if_t<!std::is_pointer_v<F>>>
void fill(std::function<R(A...)>& slot, std::string_view category, std::string_view text, F answer) {
  fill(slot, category, text, static_cast<R (*)(A...)>(answer));
}

// The name of the stand-in the slot holds, or null when it holds something else (or nothing).
template <class R, class... A> const Name* standingIn(const std::function<R(A...)>& slot) {
  const auto* stub = slot.template target<Stub<R(A...)>>();
  return stub ? stub->name : nullptr;
}

// ---- The census

using Names = std::vector<std::string>;

// Registers a slot table under a title: list appends the names of its empty slots. Answers true,
// so that a table's own file can register from a namespace-scope initialiser.
bool registerTable(std::string_view title, std::function<void(Names& empty)> list);

// For listers: the names of the slots that still hold their stand-in.
template <class... Slots> void addStandingIn(Names& out, const Slots&... slots) {
  (
      [&] {
        if (const Name* n = standingIn(slots)) out.push_back(n->text());
      }(),
      ...);
}
// For listers of an object slot: its stand-in's names when nothing is installed.
void addWhenEmpty(Names& out, bool empty, std::initializer_list<std::string_view> names);
// For listers of tables whose empty members fall back to a stand-in: the names of the empty ones.
struct Member {
  std::string_view name;
  bool filled = false;
};
void addEmpty(Names& out, std::initializer_list<Member> members);

// Every registered table's empty slots, sorted, each name once.
Names census();
// One table's, in its lister's order; empty for an unknown title.
Names census(std::string_view title);
// The registered tables' titles, sorted.
Names tables();

// Every name may log again (tests that check a stand-in's line).
void forgetAnnouncedForTesting();

} // namespace pm::standin
