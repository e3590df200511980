// SPDX-License-Identifier: GPL-3.0-or-later
// A fake tool family with one tool per way a tool can answer: at once, with an error, later from a
// worker thread, never, with a picture, with text that is not UTF-8, after logging, or not at all.
#include "fake_tools.h"

#include "foundation/log.h"
#include "mcp/background.h"
#include "mcp/registry.h"

#include <chrono>
#include <thread>

namespace pm::mcp::testhost {

namespace {

#define PM_TOOL(name, title, extra)                                                                          \
  "{\"description\":\"" title                                                                                \
  "\",\"destructive\":false,\"idempotent\":true,\"inputSchema\":{\"properties\":{" extra                     \
  "},\"type\":\"object\"},\"name\":\"" name "\",\"openWorld\":false,\"readOnly\":true,\"title\":\"" title    \
  "\"}"

const std::vector<CatalogueRow> kRows = {
    {"fake", "echo", PM_TOOL("echo", "Echo the text", "\"text\":{\"maxLength\":67108864,\"type\":\"string\"}")},
    {"fake", "fail", PM_TOOL("fail", "Always fails", "")},
    {"fake", "slow", PM_TOOL("slow", "Answers after a delay", "\"seconds\":{\"type\":\"number\"}")},
    {"fake", "never", PM_TOOL("never", "Never answers", "\"timeout\":{\"type\":\"number\"}")},
    {"fake", "picture", PM_TOOL("picture", "Answers with a picture", "")},
    {"fake", "bad_text", PM_TOOL("bad_text", "Answers with bytes that are not UTF-8", "")},
    {"fake", "log_app", PM_TOOL("log_app", "Writes an app log line", "")},
    {"fake", "ghost", PM_TOOL("ghost", "Listed but not handled", "")},
    {"fake", "elsewhere", PM_TOOL("elsewhere", "Not on this system", "")},
    {"fake", "broken", "{not json"},
};

struct FakeProvider : Provider {
  const char* family() const override { return "fake"; }

  std::string unavailableReason(const std::string& name) const override {
    return name == "elsewhere" ? "it needs another system" : std::string();
  }

  bool readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) override {
    static const std::string prefix = "fake://echo/";
    if (uri.rfind(prefix, 0) != 0) return false;
    *toolName = "echo";
    arguments->set("text", vxjson::JsonValue::fromString(uri.substr(prefix.size())));
    return true;
  }

  Outcome call(const std::string& name, const Args& args, Respond respond) override {
    if (name == "echo") return Outcome::now(textResult(args.getString("text")));
    if (name == "fail") return refuse("fail: this tool always fails");
    if (name == "slow") {
      const double seconds = args.getNumber("seconds", 0.2);
      background(
          [seconds] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            return textResult("slow done after " + vxjson::formatNumber(seconds) + " s");
          },
          std::move(respond));
      return Outcome::pending();
    }
    if (name == "never") return Outcome::pending(); // the respond function is dropped unanswered
    if (name == "picture") {
      ToolResult r = textResult("a picture");
      r.addData(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
      return Outcome::now(std::move(r));
    }
    if (name == "bad_text") return Outcome::now(textResult("caf\xE9 \xFF name.jpg"));
    if (name == "log_app") {
      pm::log::write("app", "fake tool wrote this");
      pm::log::write("cache", "routine line");
      return Outcome::now(textResult("logged"));
    }
    return Outcome::notHandled();
  }
};

} // namespace

void registerFakeTools() {
  replaceToolCatalogue(kRows);
  static FakeProvider* provider = new FakeProvider();
  registerProvider(provider);
}

} // namespace pm::mcp::testhost
