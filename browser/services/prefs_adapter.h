// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's preferences kept in the program's settings file: keys pass through
// unchanged, values are JSON strings and bools. No state of its own.
#pragma once

#include "model/prefs_store.h"

namespace pm::browser {

class PrefsAdapter : public pm::model::PrefsStore {
public:
  std::optional<std::string> getString(std::string_view key) override;
  std::optional<bool> getBool(std::string_view key) override;
  void setString(std::string_view key, std::string_view value) override;
  void setBool(std::string_view key, bool value) override;
  void remove(std::string_view key) override;
};

} // namespace pm::browser
