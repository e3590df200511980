// SPDX-License-Identifier: GPL-3.0-or-later
// The app description, the server instructions and the resource lists, built from the providers.
#include "mcp/app_description.h"
#include "mcp/registry.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

// Sets up a small tool table and two providers, then checks the texts built from them: the
// sections of describeApp, the server instructions and the tool and resource lists. The fixture's
// SetUp fills the global table and registers the providers before each test body, so the expected
// texts hold exactly these four tools. The test of long descriptions swaps in a table of its own,
// and the next SetUp puts the small one back.
struct NamedFamily : Provider {
  explicit NamedFamily(const char* name) : name_(name) {}
  const char* family() const override { return name_; }
  // The two answers combine: hidden_tool is unavailable with no reason and vanishes from the
  // lists, while far_tool counts as available but has a reason, so it stays listed and marked.
  bool available(const std::string& tool) const override { return tool != "hidden_tool"; }
  std::string unavailableReason(const std::string& tool) const override {
    return tool == "far_tool" ? "not here" : std::string();
  }
  const char* name_;
};

class AppDescriptionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The three browser tools share the summary "goes.", so the shared line checked below can hold
    // navigate and far_tool only if hidden_tool was filtered out.
    replaceToolTable({
        {"core", "get_status", {.title = "Status", .description = "Status"}},
        {"browser", "navigate", {.title = "Go", .description = "Go", .summary = "goes."}},
        {"browser", "far_tool", {.title = "Far", .description = "Far", .summary = "goes."}},
        {"browser", "hidden_tool", {.description = "Hidden", .summary = "goes."}},
    });
    // Static because the registry is given their addresses, which must outlive SetUp; every later
    // test registers the same two objects again.
    static NamedFamily core("core"), browser("browser");
    registerProvider(&core);
    registerProvider(&browser);
  }
};

TEST_F(AppDescriptionTest, SectionsByFamilyHeaderOrAll) {
  const std::string all = describeApp("");
  // rfind with position 0 can match only at the very start, so comparing with 0 is a "starts with"
  // test.
  EXPECT_EQ(all.rfind("# Plovermark 27.0 (5), Direct (none shell) build\n", 0), 0u);
  EXPECT_NE(all.find("\n\n## CORE\nTools: get_status\n\nThe server's own tools."), std::string::npos);
  const std::string browser = describeApp("  BROWSER\n");
  EXPECT_EQ(browser.rfind(
                "## BROWSER\nTools: navigate, far_tool\nNot available in Plovermark for Linux (each answers "
                "isError with its reason): far_tool\n\nThe main window",
                0),
            0u)
      << browser;
  // The tools sharing a summary share its line; a tool not offered now is left out of it.
  EXPECT_NE(browser.find("(or ~).\nnavigate / far_tool \u2014 goes.\nExceptions"), std::string::npos)
      << browser;
  EXPECT_EQ(describeApp("app"), appHeader());
  // A known section is found despite case and blanks around it, but an unknown one is quoted back
  // untrimmed.
  EXPECT_EQ(describeApp(" Library "), "No section \" Library \". The sections: header, core, browser.");
  EXPECT_NE(appHeader().find("\nLog: "), std::string::npos);
}

TEST_F(AppDescriptionTest, InstructionsCutLongFamilyDescriptions) {
  // The browser's text outgrows the instructions' share, two-byte characters all along it.
  std::string summary;
  while (summary.size() < 2 * kInstructionsFamilyBytes) summary += "caf\u00e9 ";
  replaceToolTable({{"core", "get_status", {.title = "Status", .description = "Status"}},
                    {"browser", "navigate", {.title = "Go", .description = "Go", .summary = summary}}});
  const std::string text = serverInstructions();
  EXPECT_EQ(text.rfind("Plovermark is a photo browser and RAW developer for Linux.", 0), 0u);
  const size_t core = text.find("\n\nCORE: The server's own tools.");
  ASSERT_NE(core, std::string::npos);
  const size_t browser = text.find("\n\nBROWSER: The main window");
  ASSERT_NE(browser, std::string::npos);
  // 11 is the length of "\n\nBROWSER: " (2 + 8 + 1), so cut begins at "The main window" and runs
  // to the end of the text.
  const std::string cut = text.substr(browser + 11);
  const std::string ending = "\xE2\x80\xA6 (describe_app section=browser)";
  ASSERT_GT(cut.size(), ending.size());
  EXPECT_EQ(cut.substr(cut.size() - ending.size()), ending);
  // The limit covers the kept text alone; the ellipsis and the hint come on top of it.
  EXPECT_LE(cut.size() - ending.size(), kInstructionsFamilyBytes);
  // The cut never splits a UTF-8 character.
  const unsigned char last = static_cast<unsigned char>(cut[cut.size() - ending.size() - 1]);
  // "é" is C3 A9: a cut between its bytes would leave C3, which is 0xC0 or above, while A9 and
  // plain ASCII stay below.
  EXPECT_FALSE(last >= 0xC0);
}

TEST_F(AppDescriptionTest, ToolsListMarksUnavailableToolsAndLeavesOutHiddenOnes) {
  const vxjson::JsonValue tools = listTools();
  std::vector<std::string> names;
  for (const auto& t : tools.find("tools")->elements) names.push_back(t.getString("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"get_status", "navigate", "far_tool"}));
  const auto& far = tools.find("tools")->elements[2];
  EXPECT_EQ(far.getString("description"), "NOT AVAILABLE in Plovermark for Linux (the call answers isError): "
                                          "not here \xE2\x80\x94 On the Mac: Far");
  // The table gives far_tool no parameters, yet its schema is still an object with empty
  // properties.
  EXPECT_EQ(far.find("inputSchema")->dumpSorted(), "{\"properties\":{},\"type\":\"object\"}");
  EXPECT_EQ(toolsFingerprint(), "core=;browser=");
  EXPECT_EQ(listResources(false).dumpSorted(), "{\"resources\":[]}");
  const vxjson::JsonValue templates = listResources(true);
  ASSERT_EQ(templates.find("resourceTemplates")->elements.size(), 2u); // the browser's two only
  EXPECT_EQ(templates.find("resourceTemplates")->elements[0].getString("uriTemplate"),
            "plovermark://folder/{path}");
}

} // namespace
} // namespace pm::mcp
