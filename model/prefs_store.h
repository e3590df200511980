// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's preference store: an interface over the settings, and an in-memory store
// for a model without one (and for tests).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pm::model {

// Keys and values are UTF-8. Called on the UI thread only.
class PrefsStore {
public:
  virtual ~PrefsStore() = default;
  virtual std::optional<std::string> getString(std::string_view key) = 0;
  virtual std::optional<bool> getBool(std::string_view key) = 0;
  virtual void setString(std::string_view key, std::string_view value) = 0;
  virtual void setBool(std::string_view key, bool value) = 0;
  virtual void remove(std::string_view key) = 0;
};

// Keeps every value in memory; a key holds either a text or a bool, never both. Nothing is
// persisted.
class MemoryPrefsStore : public PrefsStore {
public:
  std::optional<std::string> getString(std::string_view key) override;
  std::optional<bool> getBool(std::string_view key) override;
  void setString(std::string_view key, std::string_view value) override;
  void setBool(std::string_view key, bool value) override;
  void remove(std::string_view key) override;

private:
  std::map<std::string, std::string, std::less<>> strings_;
  std::map<std::string, bool, std::less<>> bools_;
};

std::unique_ptr<MemoryPrefsStore> makeMemoryPrefsStore();

} // namespace pm::model
