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

Outcome echo(const Args& args, Respond) {
  return Outcome::now(textResult(args.getString("text")));
}

Outcome fail(const Args&, Respond) {
  return refuse("fail: this tool always fails");
}

Outcome slow(const Args& args, Respond respond) {
  const double seconds = args.getNumber("seconds", 0.2);
  background(
      [seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return textResult("slow done after " + vxjson::formatNumber(seconds) + " s");
      },
      std::move(respond));
  return Outcome::pending();
}

Outcome never(const Args&, Respond) {
  return Outcome::pending(); // the respond function is dropped unanswered
}

Outcome picture(const Args&, Respond) {
  ToolResult r = textResult("a picture");
  r.addData(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
  return Outcome::now(std::move(r));
}

Outcome badText(const Args&, Respond) {
  return Outcome::now(textResult("caf\xE9 \xFF name.jpg"));
}

Outcome logApp(const Args&, Respond) {
  pm::log::write("app", "fake tool wrote this");
  pm::log::write("cache", "routine line");
  return Outcome::now(textResult("logged"));
}

Outcome ghost(const Args&, Respond) {
  return Outcome::notHandled(); // listed, yet the family says it does not know it
}

// A row of the family: the title is its description too; every tool is a read-only one.
ToolRow fakeRow(const char* name, const char* title, ToolHandler handler,
                std::vector<ToolParam> params = {}) {
  return {"fake",
          name,
          {.title = title,
           .description = title,
           .hints = {.readOnly = true, .idempotent = true},
           .params = std::move(params)},
          handler};
}

std::vector<ToolRow> fakeRows() {
  ToolRow elsewhere = fakeRow("elsewhere", "Not on this system", nullptr);
  elsewhere.unavailable = "it needs another system";
  return {
      fakeRow("echo", "Echo the text", echo, {optional("text", textSchema().upTo(67108864))}),
      fakeRow("fail", "Always fails", fail),
      fakeRow("slow", "Answers after a delay", slow, {optional("seconds", numberSchema())}),
      fakeRow("never", "Never answers", never, {optional("timeout", numberSchema())}),
      fakeRow("picture", "Answers with a picture", picture),
      fakeRow("bad_text", "Answers with bytes that are not UTF-8", badText),
      fakeRow("log_app", "Writes an app log line", logApp),
      fakeRow("ghost", "Listed but not handled", ghost),
      std::move(elsewhere),
  };
}

struct FakeProvider : Provider {
  const char* family() const override { return "fake"; }

  bool readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) override {
    static const std::string prefix = "fake://echo/";
    if (uri.rfind(prefix, 0) != 0) return false;
    *toolName = "echo";
    arguments->set("text", vxjson::JsonValue::fromString(uri.substr(prefix.size())));
    return true;
  }
};

} // namespace

void registerFakeTools() {
  replaceToolTable(fakeRows());
  static FakeProvider* provider = new FakeProvider();
  registerProvider(provider);
}

} // namespace pm::mcp::testhost
