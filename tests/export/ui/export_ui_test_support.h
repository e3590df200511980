// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the AT-SPI client's widget lines in the export windows' tests.
#pragma once

#include "tests/native/dialog_test_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pm::exportsvc::testing {

// The names of the widgets of a role, in the client's order.
inline std::vector<std::string> named(const std::string& output, const std::string& role) {
  std::vector<std::string> names;
  for (const pm::test::Widget& w : pm::test::parseWidgets(output))
    if (w.role == role) names.push_back(w.name);
  return names;
}

inline const pm::test::Widget* widgetNamed(const std::vector<pm::test::Widget>& widgets,
                                           const std::string& role, const std::string& name) {
  for (const pm::test::Widget& w : widgets)
    if (w.role == role && w.name == name) return &w;
  return nullptr;
}

inline bool hasLabel(const std::string& output, const std::string& text) {
  const std::vector<std::string> labels = named(output, "label");
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// A label that begins with the text.
inline bool hasLabelStarting(const std::string& output, const std::string& start) {
  const std::vector<std::string> labels = named(output, "label");
  return std::any_of(labels.begin(), labels.end(),
                     [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

} // namespace pm::exportsvc::testing
