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

// A row of the family: the title is its description too; every tool is a read-only one.
ToolRow fakeRow(const char* name, const char* title, std::vector<ToolParam> params = {}) {
  return {"fake",
          name,
          {.title = title,
           .description = title,
           .hints = {.readOnly = true, .idempotent = true},
           .params = std::move(params)}};
}

std::vector<ToolRow> fakeRows() {
  return {
      fakeRow("echo", "Echo the text", {optional("text", textSchema().upTo(67108864))}),
      fakeRow("fail", "Always fails"),
      fakeRow("slow", "Answers after a delay", {optional("seconds", numberSchema())}),
      fakeRow("never", "Never answers", {optional("timeout", numberSchema())}),
      fakeRow("picture", "Answers with a picture"),
      fakeRow("bad_text", "Answers with bytes that are not UTF-8"),
      fakeRow("log_app", "Writes an app log line"),
      fakeRow("ghost", "Listed but not handled"),
      fakeRow("elsewhere", "Not on this system"),
  };
}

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
  replaceToolTable(fakeRows());
  static FakeProvider* provider = new FakeProvider();
  registerProvider(provider);
}

} // namespace pm::mcp::testhost
