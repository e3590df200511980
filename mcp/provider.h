// SPDX-License-Identifier: GPL-3.0-or-later
// A tool family: the interface through which the server lists, calls and reads its tools.
//
// Every operation is called on the UI thread. The respond function may be called from any thread,
// any number of times; the first call answers the tool call, later ones are dropped.
#pragma once

#include "mcp/args.h"
#include "mcp/tool_result.h"
#include "mcp/tool_table.h"

#include <functional>
#include <string>
#include <vector>

namespace pm::mcp {

struct PromptArgument {
  std::string name;
  std::string description;
  bool required = false;
};

struct PromptInfo {
  std::string name;
  std::string title; // may be empty
  std::string description;
  std::vector<PromptArgument> arguments;
};

struct Provider {
  virtual ~Provider() = default;
  // The family's name ("core", "browser", ...).
  virtual const char* family() const = 0;
  // Runs a tool: answered now, pending (respond called later), or notHandled for a name the
  // family does not know. The family's row of the tool table gives the handler; notReady refuses
  // every call while it says why.
  Outcome call(const std::string& name, const Args& args, Respond respond);
  // Why the family cannot run its tools now ("the window is not ready yet"); empty when it can.
  virtual std::string notReady() const { return {}; }
  // Whether the tool is offered now (only tools/list and describe_app ask).
  virtual bool available(const std::string& name) const { return true; }
  // Why the tool cannot work on this system (its row says); empty when it can.
  virtual std::string unavailableReason(const std::string& name) const;
  // Changes whenever the family's offer changes.
  virtual std::string stateKey() const { return {}; }
  // Maps a resource URI to one of the family's tools and its arguments.
  virtual bool readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) {
    return false;
  }
  virtual std::vector<PromptInfo> listPrompts() const { return {}; }
  virtual bool getPrompt(const std::string& name, const vxjson::JsonValue& arguments, std::string* text) {
    return false;
  }
};

} // namespace pm::mcp
