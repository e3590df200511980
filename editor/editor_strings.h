// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's fixed list of English texts and the text maps made from it: every text the
// editor's panels show is looked up in the snapshot's map by its English text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class PMEditorStrings {
public:
  using Map = std::map<std::string, std::string>;
  // The English texts in table order (built once per process; never freed).
  static const std::vector<std::string>& keys();
  // One entry per text: what translate answers, or the text itself when it answers empty.
  static Map table(const std::function<std::string(const std::string&)>& translate);
  // Every text mapped to itself.
  static Map english();
};
