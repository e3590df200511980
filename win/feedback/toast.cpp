// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notices through libnotify, one notification object reused.
#include "win/feedback/toast.h"

#include <libnotify/notify.h>

#include <memory>

namespace pm::toast {

namespace {

constexpr const char* kTag = "operation";
constexpr const char* kGroup = "plovermark";

// The one notification, and the callback of its click.
struct Last {
  NotifyNotification* notification = nullptr;
  std::function<void()> onActivate;
};

Last& last() {
  static auto* l = new Last; // lives for the process; UI thread only
  return *l;
}

void activated(NotifyNotification*, char*, gpointer) {
  // A copy: the callback may show another notice, which replaces the stored one.
  const std::function<void()> callback = last().onActivate;
  if (callback) callback();
}

} // namespace

bool hasPackageIdentity() {
  if (!notify_is_initted() && !notify_init("Plovermark")) return false;
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
  const bool answered = notify_get_server_info(&name, &vendor, &version, &spec);
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(spec);
  return answered;
}

bool show(const std::string& title, const std::string& text, std::function<void()> onActivate,
          std::string* error) {
  if (!hasPackageIdentity()) {
    if (error) *error = "no notification service";
    return false;
  }
  Last& l = last();
  if (!l.notification) {
    l.notification = notify_notification_new(title.c_str(), text.c_str(), nullptr);
    notify_notification_set_app_name(l.notification, "Plovermark");
  } else {
    notify_notification_update(l.notification, title.c_str(), text.c_str(), nullptr);
  }
  // The service keeps one entry per notification id; the hints name what the notice is for.
  notify_notification_set_hint_string(l.notification, "x-plovermark-tag", kTag);
  notify_notification_set_hint_string(l.notification, "x-plovermark-group", kGroup);
  notify_notification_clear_actions(l.notification);
  l.onActivate = std::move(onActivate);
  if (l.onActivate)
    notify_notification_add_action(l.notification, "default", "Open", activated, nullptr, nullptr);
  GError* failure = nullptr;
  if (!notify_notification_show(l.notification, &failure)) {
    if (error)
      *error = failure && failure->message ? failure->message : "the notification service refused it";
    if (failure) g_error_free(failure);
    return false;
  }
  return true;
}

} // namespace pm::toast
