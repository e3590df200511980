// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family over the real browser services and folder model on a temporary folder of
// photos made with ImageMagick and exiftool; the grid and the window controller are fakes that
// read and change the same model.
#include "browser/controllers/search_service.h"
#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "foundation/path.h"
#include "mcp/browser_tools.h"
#include "mcp/families.h"
#include "mcp/registry.h"
#include "model/filter_state.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"
#include "platform/volume_source.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;
namespace fs = std::filesystem;

std::string textOf(const ToolResult& r, size_t i = 0) {
  return i < r.content.size() ? r.content[i].text : std::string();
}

JsonValue jsonOf(const ToolResult& r, size_t i = 1) {
  return test::parseJson(textOf(r, i));
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool sh(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// A search service whose index is open; Find Similar is refused with a reason unless ready.
struct OpenIndex : pm::search::SearchServiceBase {
  bool similar = false;
  bool unavailableReason(std::string*) override { return true; }
  bool similarReady(std::string* reason) override {
    if (!similar && reason) *reason = "the similarity model is not installed.";
    return similar;
  }
};

class BrowserToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    test::startBrowserServices();
    ASSERT_TRUE(pm::browser::isRunning());
    fm = pm::browser::services().folderManager;
    ASSERT_NE(fm, nullptr);
    installGrid();
  }
  void TearDown() override {
    setBrowserToolHooks({});
    pm::search::installSearchService(nullptr);
    test::stopBrowserServices();
  }

  // The fake grid shows the folder model's displayed list; its command targets are the
  // multi-selection, else the primary.
  void installGrid() {
    BrowserToolHooks h;
    h.gridExists = [this] { return gridExists; };
    h.commandTargets = [this] {
      const pm::model::SelectionMemory& m = fm->selection();
      if (!m.multiSelection().empty()) return m.multiSelection();
      if (m.selectedImage()) return std::vector<std::string>{*m.selectedImage()};
      return std::vector<std::string>();
    };
    h.gridHolds = [this](const std::string& p) {
      for (const pm::model::BrowserItem& item : fm->displayedItems())
        if (pm::path::samePath(item.path(), p)) return true;
      return false;
    };
    h.imageCount = [this] { return int64_t(fm->displayedImageCount()); };
    h.selectAll = [this] {
      std::vector<std::string> all;
      for (const pm::model::BrowserItem& item : fm->displayedItems())
        if (item.isImage()) all.push_back(item.path());
      if (!all.empty()) fm->selection().selectImage(all.front());
      fm->selection().setMultiSelection(all);
    };
    h.updateGridView = [this] { ++gridUpdates; };
    h.thumbnailSize = [this] { return thumbnailSize; };
    h.runSearch = [this](const std::string& text) { searched.push_back(text); };
    h.understoodText = [] { return std::string("words in the photos"); };
    h.viewerPresented = [] { return false; };
    setBrowserToolHooks(std::move(h));
  }

  // Runs a tool to its answer, the UI loop running meanwhile.
  ToolResult run(const std::string& name, const std::string& arguments = "{}") {
    auto lock = std::make_shared<std::mutex>();
    auto answer = std::make_shared<std::optional<ToolResult>>();
    auto answers = std::make_shared<int>(0);
    Outcome o = tools.call(name, Args(test::parseJson(arguments)), [lock, answer, answers](ToolResult r) {
      std::lock_guard<std::mutex> g(*lock);
      ++*answers;
      if (!*answer) *answer = std::move(r);
    });
    if (o.kind == Outcome::Kind::answered) return o.result;
    EXPECT_EQ(o.kind, Outcome::Kind::pending) << name;
    const auto answered = [&] {
      std::lock_guard<std::mutex> g(*lock);
      return answer->has_value();
    };
    if (test::pumpUiUntil(answered, 60)) {
      std::lock_guard<std::mutex> g(*lock);
      lastAnswers = *answers;
      return **answer;
    }
    ADD_FAILURE() << name << " gave no answer";
    return errorResult("no answer");
  }

  // Opens the folder through navigate and waits for its listing.
  void open(const std::string& folder) {
    const ToolResult r = run("navigate", "{\"path\":\"" + folder + "\",\"wait\":30}");
    ASSERT_FALSE(r.isError) << textOf(r);
    ASSERT_EQ(textOf(r).rfind("Opened ", 0), 0u) << textOf(r);
    pumpUntil([this] { return !fm->busy() && !fm->filtering(); });
  }

  template <class Done> static void pumpUntil(Done done) { ASSERT_TRUE(test::pumpUiUntil(done, 30)); }

  // A folder of small photos: a.jpg (rating 3 in its sidecar), b.jpg (rating 5, label Red),
  // img2.jpg, img10.jpg, and the subfolders sub1, sub2.
  std::string makePhotos() {
    const std::string dir = pm::test::makeTempDir("photos");
    for (const char* name : {"a.jpg", "b.jpg", "img2.jpg", "img10.jpg"})
      EXPECT_TRUE(sh("convert -size 16x12 xc:gray '" + dir + "/" + name + "'"));
    EXPECT_TRUE(sh("exiftool -q -XMP-xmp:Rating=3 -o '" + dir + "/a.xmp' '" + dir + "/a.jpg'"));
    EXPECT_TRUE(sh("exiftool -q -XMP-xmp:Rating=5 -XMP-xmp:Label=Red -o '" + dir + "/b.xmp' '" + dir + "/b.jpg'"));
    fs::create_directory(dir + "/sub1");
    fs::create_directory(dir + "/sub2");
    return pm::path::normalized(dir);
  }

  BrowserTools tools;
  pm::model::FolderManager* fm = nullptr;
  bool gridExists = true;
  std::optional<double> thumbnailSize;
  int gridUpdates = 0;
  int lastAnswers = 0;
  std::vector<std::string> searched;
};

TEST_F(BrowserToolsTest, GetBrowserDescribesEachStateOfTheGrid) {
  gridExists = false; // before the coordinator: no targets, the stored size or 280
  ToolResult r = run("get_browser");
  JsonValue j = jsonOf(r);
  EXPECT_EQ(textOf(r), "The grid shows no folder: 0 of 0 photos.");
  EXPECT_EQ(j.find("folder")->kind, JsonValue::Kind::Null);
  EXPECT_EQ(j.find("selection")->find("targets")->elements.size(), 0u);
  EXPECT_EQ(j.find("view")->find("thumbnailSize")->number, 280);
  EXPECT_EQ(j.find("filters")->members.size(), 0u);
  EXPECT_EQ(j.getString("mode"), "folder");
  pm::prefs::setDouble("thumbnailSize", 333);
  EXPECT_EQ(jsonOf(run("get_browser")).find("view")->find("thumbnailSize")->number, 333);

  gridExists = true;
  thumbnailSize = 144;
  const std::string dir = makePhotos();
  open(dir);
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string mode;
    bool search, catalog;
    std::string filterGroup; // the one group of `filters`, or empty for none
  };
  const std::vector<Case> cases = {
      {"plain folder", [] {}, "folder", false, false, ""},
      {"one three-star row ticked",
       [this] {
         const std::vector<FilterRowInfo> rows = filterRows(fm->filterState(), 7);
         for (size_t i = 0; i < rows.size(); ++i)
           if (rows[i].name == "\u2605\u2605\u2605") fm->filterState().setRowEnabled(pm::model::FilterSection::rating, i, true);
       },
       "folder", false, false, "rating"},
      {"a Catalog type ticked",
       [this] {
         fm->filterState().clearAll();
         fm->setCatalogTypes({{"jpeg", 4, false, std::nullopt}}, true);
         fm->setCatalogTypeTicked("jpeg", true);
       },
       "catalog", false, true, ""},
      {"a search over the Catalog",
       [this] {
         pm::model::FolderManager::FilterResult result;
         result.query = "gray";
         result.images.push_back(fm->images().front());
         fm->presentSearch(result);
       },
       "search", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    r = run("get_browser");
    j = jsonOf(r);
    EXPECT_EQ(j.getString("mode"), c.mode);
    EXPECT_EQ(j.getString("folder"), dir);
    EXPECT_EQ(j.find("search") != nullptr, c.search);
    if (c.search) {
      EXPECT_FALSE(j.find("search")->find("byModel")->boolean);
      EXPECT_EQ(j.find("search")->getString("text"), "gray");
      EXPECT_EQ(j.find("search")->getString("understood"), "words in the photos");
      // The model holds the results in place of the folder's photos.
      EXPECT_EQ(textOf(r), "The grid shows a search (1 items); the folder behind it is " + dir + ".");
    }
    EXPECT_EQ(j.find("catalogTypes") != nullptr, c.catalog);
    if (c.catalog) EXPECT_EQ(j.find("catalogTypes")->elements.size(), 1u);
    const JsonValue* filters = j.find("filters");
    if (c.filterGroup.empty()) {
      EXPECT_EQ(filters->members.size(), 0u);
    } else {
      ASSERT_EQ(filters->members.size(), 1u);
      ASSERT_NE(filters->find(c.filterGroup), nullptr);
      EXPECT_EQ(filters->find(c.filterGroup)->elements.at(0).string, "\u2605\u2605\u2605");
    }
    if (c.mode == "folder" && c.filterGroup.empty())
      EXPECT_EQ(textOf(r), "The grid shows " + dir + ": 4 of 4 photos.");
    EXPECT_EQ(j.find("view")->find("thumbnailSize")->number, 144);
    EXPECT_EQ(j.find("counts")->find("all")->number, c.search ? 1 : 4);
  }
}

TEST(BrowserToolsResource, MapsFolderAndPhotoURIs) {
  BrowserTools tools;
  struct Case {
    std::string uri;
    bool mapped;
    std::string tool, member, value;
  };
  const std::vector<Case> cases = {
      {"plovermark://folder/%2Fhome%2Fu%2FPhotos", true, "list_items", "folder", "/home/u/Photos"},
      {"plovermark://folder/", true, "list_items", "folder", ""},
      {"plovermark://folder/a%4zb", true, "list_items", "folder", std::string("a\x04") + "b"},
      {"plovermark://folder/a%zzb", true, "list_items", "folder", std::string("a\0b", 3)},
      {"plovermark://folder/x%2", true, "list_items", "folder", "x%2"},
      {"plovermark://photo/%2Fp%2Fa.jpg/info", true, "photo_info", "path", "/p/a.jpg"},
      {"plovermark://photo//info", false, "", "", ""},
      {"plovermark://photo/%2Fp%2Fa.jpg/xmp", false, "", "", ""},
      {"Plovermark://folder/x", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    std::string tool = "untouched";
    JsonValue args = JsonValue::null();
    EXPECT_EQ(tools.readResource(c.uri, &tool, &args), c.mapped);
    if (!c.mapped) {
      EXPECT_EQ(tool, "untouched");
      continue;
    }
    EXPECT_EQ(tool, c.tool);
    EXPECT_EQ(args.getString(c.member), c.value);
    if (c.tool == "photo_info") EXPECT_EQ(args.getString("detail"), "summary");
  }
}

TEST(BrowserToolsFamily, NamesPeopleAndTheWindowNotReady) {
  BrowserTools tools;
  EXPECT_EQ(browserToolRows().size(), 22u);
  EXPECT_NE(tools.unavailableReason("people").find("not recognised by name in Plovermark for Linux"),
            std::string::npos);
  EXPECT_EQ(tools.unavailableReason("get_browser"), "");
  // Before the browser services run every tool of the family is refused; other names are not its.
  const Outcome o = tools.call("get_browser", Args(), [](ToolResult) {});
  EXPECT_EQ(o.kind, Outcome::Kind::answered);
  EXPECT_TRUE(o.result.isError);
  EXPECT_EQ(textOf(o.result), kWindowNotReady);
  EXPECT_EQ(tools.call("Get_browser", Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled);
  EXPECT_EQ(tools.call("get_status", Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled);
}

TEST(BrowserToolsCatalogue, TheViewGroupIsRefusedUntilTheBrowserRuns) {
  BrowserTools tools;
  EXPECT_EQ(textOf(tools.call("set_view", Args(), [](ToolResult) {}).result), kWindowNotReady);
  EXPECT_EQ(tools.call("no_such_tool", Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled);
}
TEST_F(BrowserToolsTest, ListItemsPagesTheGridAndDescribesEachPhoto) {
  const std::string dir = makePhotos();
  // An alias of img2.jpg stamped with its original's name, and a FIFO that only looks like a photo.
  fs::copy_file(dir + "/img2.jpg", dir + "/img2 alias.jpg");
  ASSERT_TRUE(sh("setfattr -n user.com.jadewick.aliasOf -v img2.jpg '" + dir + "/img2 alias.jpg'"));
  ASSERT_EQ(::mkfifo((dir + "/x.jpg").c_str(), 0600), 0);
  open(dir);

  ToolResult r = run("list_items", R"({"limit":4})");
  ASSERT_FALSE(r.isError) << textOf(r);
  JsonValue j = jsonOf(r);
  EXPECT_EQ(j.getString("source"), "grid");
  const double total = j.find("total")->number;
  EXPECT_EQ(j.find("folders")->number, 2);
  EXPECT_EQ(j.find("photos")->number, total - 2);
  EXPECT_EQ(j.find("items")->elements.size(), 4u);
  EXPECT_TRUE(endsWith(textOf(r), "; more with offset=4.")) << textOf(r);
  EXPECT_EQ(textOf(r).rfind("4 of " + std::to_string(int(total)) + " items of " + dir + " (the grid's order and filters)", 0), 0u);

  r = run("list_items", R"({"offset":4,"limit":100,"kind":"photos"})");
  j = jsonOf(r);
  EXPECT_EQ(j.find("total")->number, total - 2);
  EXPECT_TRUE(endsWith(textOf(r), " (the grid's order and filters).")) << textOf(r);

  // Every photo's record, read against what exiftool wrote.
  r = pm::test::withinTime("list_items on a folder with a FIFO", [&] { return run("list_items", R"({"kind":"photos","limit":5000,"detail":"full"})"); },
                       std::chrono::seconds(60));
  j = jsonOf(r);
  std::map<std::string, const JsonValue*> byName;
  for (const JsonValue& item : j.find("items")->elements) byName[item.getString("name")] = &item;
  ASSERT_TRUE(byName.count("a.jpg") && byName.count("b.jpg") && byName.count("img2 alias.jpg"));
  for (const auto& [name, item] : byName) {
    SCOPED_TRACE(name);
    if (name == "x.jpg") {
      EXPECT_EQ(item->find("exif"), nullptr); // listed, never read
      continue;
    }
    const std::string sidecar = dir + "/" + name.substr(0, name.size() - 4) + ".xmp";
    std::string out;
    if (fs::exists(sidecar)) pm::test::run({"exiftool", "-s3", "-XMP:Rating", sidecar}, &out);
    const double rating = out.empty() ? 0 : std::stod(out);
    EXPECT_EQ(item->find("rating")->number, rating);
    EXPECT_EQ(item->find("sidecar")->boolean, fs::exists(sidecar));
    EXPECT_EQ(item->getString("kind"), "photo");
    ASSERT_NE(item->find("exif"), nullptr);
    EXPECT_EQ(item->find("exif")->find("width")->number, 16);
  }
  EXPECT_EQ(byName["b.jpg"]->getString("label"), "red");
  EXPECT_EQ(byName["a.jpg"]->getString("label"), "none");
  EXPECT_EQ(byName["img2 alias.jpg"]->getString("aliasOf"), "img2.jpg");
  EXPECT_EQ(byName["img2.jpg"]->find("aliasOf"), nullptr);
  EXPECT_EQ(byName["a.jpg"]->find("rotation")->kind, JsonValue::Kind::Null);
}

TEST_F(BrowserToolsTest, ListItemsOfAnotherFolderIsAPlainListingByName) {
  const std::string dir = pm::test::makeTempDir("plain");
  for (const char* name : {"img10.jpg", "img2.jpg", ".hidden.jpg", "notes.txt", "img2.mask.png"})
    std::ofstream(dir + "/" + name) << "x";
  fs::create_directory(dir + "/zfolder");
  // A FIFO that looks like a photo: listed, its EXIF never read, and the worker never blocks.
  ASSERT_EQ(::mkfifo((dir + "/x.jpg").c_str(), 0600), 0);
  ToolResult r = pm::test::withinTime(
      "list_items of a folder with a FIFO",
      [&] { return run("list_items", "{\"folder\":\"" + dir + "\",\"detail\":\"full\"}"); },
      std::chrono::seconds(60));
  ASSERT_FALSE(r.isError) << textOf(r);
  JsonValue j = jsonOf(r);
  EXPECT_EQ(j.getString("source"), "listing");
  std::vector<std::string> names;
  for (const JsonValue& item : j.find("items")->elements) names.push_back(item.getString("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"zfolder", "img2.jpg", "img10.jpg", "x.jpg"}));
  const JsonValue& fifo = j.find("items")->elements.back();
  EXPECT_EQ(fifo.find("exif"), nullptr);
  EXPECT_EQ(fifo.find("size")->kind, JsonValue::Kind::Null);
  EXPECT_EQ(fifo.find("rating")->number, 0);
  EXPECT_TRUE(endsWith(textOf(r), " (a plain listing by name: it is not the folder open)."));

  struct Refusal {
    std::string arguments, answer;
  };
  const std::vector<Refusal> refusals = {
      {R"({"kind":"Photos"})", "list_items: kind is photos, folders or all."},
      {R"({"detail":"all"})", "list_items: detail is brief or full."},
      {R"({"folder":"relative/x"})", "list_items: `relative/x` is not an absolute path (or ~)."},
      {"{\"folder\":\"" + dir + "/img2.jpg\"}",
       "list_items: " + test::refusedPath(pm::path::normalized(dir) + "/img2.jpg", "not a folder")},
  };
  for (const Refusal& c : refusals) {
    r = run("list_items", c.arguments);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(textOf(r), c.answer);
  }
}

TEST_F(BrowserToolsTest, SetSelectionKeepsThePathsOfTheGridInOrder) {
  const std::string dir = makePhotos();
  open(dir);
  const std::string a = dir + "/a.jpg", b = dir + "/b.jpg", c = dir + "/img2.jpg";
  // A photo of the library the grid does not show, and a link beside it to a file that is no photo.
  const std::string elsewhere = pm::path::normalized(pm::test::makeTempDir("elsewhere"));
  ASSERT_TRUE(pm::test::writeFile(elsewhere + "/z.jpg", "x"));
  fs::create_symlink("/etc/passwd", elsewhere + "/pw.jpg");
  const std::string rule =
      "An assistant acts only on photos and folders inside a favourite, the folder open in the "
      "browser or a folder opened in it.";

  struct Case {
    std::string arguments;
    bool error;
    std::string answer;
  };
  const std::string none = " The selection is unchanged: nothing is selected.";
  const std::vector<Case> refusals = {
      {"{\"paths\":[\"" + a + "\",\"rel.jpg\"]}", true,
       "set_selection refused: rel.jpg (not an absolute path)." + none},
      {"{\"paths\":[\"" + elsewhere + "/z.jpg\"]}", true,
       "set_selection refused: " + elsewhere +
           "/z.jpg (not in the list the grid shows: navigate to its folder first)." + none},
      // Refused as the tools that act on the selection refuse a given path.
      {"{\"paths\":[\"" + elsewhere + "/pw.jpg\",\"" + a + "\",\"" + dir + "/gone.jpg\",\"" + dir +
           "/sub1\"]}",
       true,
       "set_selection refused: " + elsewhere + "/pw.jpg (not a photo of a kind the browser lists); " + dir +
           "/gone.jpg (no such file); " + dir + "/sub1 (a folder, not a photo). " + rule + none},
      {R"({"paths":[]})", true, "set_selection needs `paths` (photos of the list the grid shows)." + none},
      {"{\"paths\":[\"" + a + "\"],\"primary\":\"" + b + "\"}", true,
       "set_selection: `primary` must be one of `paths`." + none},
  };
  for (const Case& k : refusals) {
    const ToolResult r = run("set_selection", k.arguments);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(textOf(r), k.answer);
    EXPECT_FALSE(fm->selection().selectedImage().has_value()) << "nothing is selected after a refusal";
  }

  ToolResult r = run("set_selection", "{\"paths\":[\"" + a + "\",\"" + b + "\",\"" + c + "\"],\"primary\":\"" + b + "\"}");
  ASSERT_FALSE(r.isError) << textOf(r);
  EXPECT_EQ(textOf(r), "Selected 3 photos (a.jpg, b.jpg, img2.jpg); the primary is b.jpg.");
  EXPECT_EQ(fm->selection().selectedImage(), b);
  EXPECT_EQ(fm->selection().multiSelection(), (std::vector<std::string>{a, b, c}));
  EXPECT_GE(gridUpdates, 1);

  // A refusal now names the selection it leaves as it is, which the next call acts on.
  r = run("set_selection", "{\"paths\":[\"" + dir + "/gone.jpg\"]}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(textOf(r), "set_selection refused: " + dir + "/gone.jpg (no such file). " + rule +
                           " The selection is unchanged: 3 photos (a.jpg, b.jpg, img2.jpg).");
  EXPECT_EQ(fm->selection().selectedImage(), b);
  EXPECT_EQ(fm->selection().multiSelection(), (std::vector<std::string>{a, b, c}));

  r = run("get_selection");
  JsonValue j = jsonOf(r);
  EXPECT_EQ(textOf(r), "3 photos a command would act on (a.jpg, b.jpg, img2.jpg).");
  EXPECT_EQ(j.getString("primary"), b);
  ASSERT_EQ(j.find("photos")->elements.size(), 3u);
  EXPECT_EQ(j.find("photos")->elements[1].find("rating")->number, 5);

  // One path given as a string: that photo alone, no multi-selection.
  r = run("set_selection", "{\"paths\":\"" + c + "\"}");
  EXPECT_EQ(textOf(r), "Selected 1 photo (img2.jpg); the primary is img2.jpg.");
  EXPECT_TRUE(fm->selection().multiSelection().empty());
  r = run("get_selection");
  EXPECT_EQ(textOf(r), "1 photo a command would act on (img2.jpg).");

  r = run("select_all");
  EXPECT_EQ(textOf(r), "Selected all 4 photos the grid shows (folders excluded).");
  EXPECT_EQ(fm->selection().multiSelection().size(), 4u);
}

TEST_F(BrowserToolsTest, SelectionToolsWaitForTheGridAndNothingSelectedIsSaid) {
  ToolResult r = run("get_selection");
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(textOf(r), "Nothing is selected.");
  EXPECT_EQ(jsonOf(r).find("primary")->kind, JsonValue::Kind::Null);
  r = run("select_all");
  EXPECT_EQ(textOf(r), "select_all: the grid shows no photo.");
  gridExists = false;
  for (const char* tool : {"set_selection", "select_all"}) {
    r = run(tool, R"({"paths":["/a.jpg"]})");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(textOf(r), kWindowNotReady);
  }
}

TEST_F(BrowserToolsTest, NavigateOpensFoldersAndPhotosAndStepsBack) {
  const std::string dir = makePhotos();
  open(dir);
  EXPECT_EQ(fm->currentFolder(), dir);

  ToolResult r = run("navigate", "{\"path\":\"" + dir + "/sub1\"}");
  EXPECT_EQ(textOf(r).rfind("Opened " + dir + "/sub1: 0 of 0 photos", 0), 0u) << textOf(r);
  EXPECT_EQ(jsonOf(r).getString("from"), dir);

  r = run("navigate", R"({"action":"BACK","path":"/ignored"})");
  EXPECT_EQ(fm->currentFolder(), dir) << textOf(r);

  r = run("navigate", "{\"path\":\"" + dir + "/b.jpg\"}");
  EXPECT_TRUE(endsWith(textOf(r), " Selected b.jpg.")) << textOf(r);
  pumpUntil([&] { return fm->selection().selectedImage() == dir + "/b.jpg"; });

  r = run("navigate", "{\"path\":\"" + dir + "/sub2\",\"wait\":0}");
  EXPECT_EQ(textOf(r).rfind("Opening (the scan has not published yet) ", 0), 0u) << textOf(r);

  struct Refusal {
    std::string arguments, answer;
  };
  const std::vector<Refusal> refusals = {
      {R"({"action":"sideways"})", "navigate: action is back, forward, up or home."},
      {R"({})",
       "navigate needs `path` (a folder's absolute path, or ~) or `action` (back, forward, up, home)."},
      {R"({"path":"rel/x"})", "navigate: `rel/x` is not an absolute path (or ~)."},
      {R"({"path":"/no/such/folder"})",
       "navigate: " + test::refusedPath("/no/such/folder", "no such file or folder")},
      {R"({"action":"home"})", "navigate: there is no favourite to go home to (add_favorite)."},
  };
  for (const Refusal& c : refusals) {
    r = run("navigate", c.arguments);
    EXPECT_TRUE(r.isError) << c.arguments;
    EXPECT_EQ(textOf(r), c.answer);
  }
}

TEST_F(BrowserToolsTest, FavouritesAreAddedListedAndRemoved) {
  const std::string dir = makePhotos();
  open(dir);
  ToolResult r = run("list_favorites");
  const size_t before = jsonOf(r).elements.size();
  r = run("add_favorite", "{\"path\":\"" + dir + "/sub1\"}");
  EXPECT_FALSE(r.isError) << textOf(r);
  EXPECT_EQ(textOf(r).rfind("Added " + dir + "/sub1 to the Favorites (" + std::to_string(before) + " → " +
                                std::to_string(before + 1) + ").", 0),
            0u)
      << textOf(r);
  r = run("add_favorite", "{\"path\":\"" + dir + "/sub2\",\"at\":0}");
  EXPECT_FALSE(r.isError);
  r = run("add_favorite", "{\"path\":\"" + dir + "/sub2\"}");
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(textOf(r), dir + "/sub2 is already a favourite (nothing changed).");
  r = run("list_favorites");
  const JsonValue list = jsonOf(r);
  ASSERT_EQ(list.elements.size(), before + 2);
  EXPECT_EQ(list.elements[0].getString("path"), dir + "/sub2");
  EXPECT_EQ(list.elements[0].getString("kind"), "folder");
  EXPECT_EQ(textOf(r), std::to_string(before + 2) + " favourites in the sidebar:");

  r = run("remove_favorite", "{\"path\":\"" + dir + "/sub2\"}");
  EXPECT_FALSE(r.isError) << textOf(r);
  EXPECT_TRUE(fs::exists(dir + "/sub2"));
  r = run("remove_favorite", "{\"path\":\"" + dir + "/sub2\"}");
  EXPECT_EQ(textOf(r), "remove_favorite: " + dir + "/sub2 is not a favourite (list_favorites lists them).");
  r = run("add_favorite", R"({"path":"/no/such"})");
  EXPECT_EQ(textOf(r), "add_favorite: " + test::refusedPath("/no/such", "no such file or folder"));
}

TEST_F(BrowserToolsTest, NavigateAnswersOnceWhenTheBrowserStopsDuringTheWait) {
  const std::string dir = pm::test::makeTempDir("large");
  for (int i = 0; i < 3000; ++i) std::ofstream(dir + "/p" + std::to_string(i) + ".jpg") << "x";
  auto lock = std::make_shared<std::mutex>();
  auto answers = std::make_shared<std::vector<ToolResult>>();
  const Outcome o = tools.call("navigate", Args(test::parseJson("{\"path\":\"" + dir + "\",\"wait\":30}")),
                               [lock, answers](ToolResult r) {
                                 std::lock_guard<std::mutex> g(*lock);
                                 answers->push_back(std::move(r));
                               });
  ASSERT_EQ(o.kind, Outcome::Kind::pending);
  pm::browser::detail::stop();
  test::pumpUiUntil(
      [&] {
        std::lock_guard<std::mutex> g(*lock);
        return !answers->empty();
      },
      30);
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE); // nothing later
  std::lock_guard<std::mutex> g(*lock);
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_TRUE(answers->front().isError);
  EXPECT_EQ(textOf(answers->front()), kWindowNotReady);
}

TEST_F(BrowserToolsTest, SearchRunsTheTextAndWaitsForItsResults) {
  const std::string dir = makePhotos();
  open(dir);
  ToolResult r = run("search", R"({"text":"gray"})");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(textOf(r), "search: Search is not available: the search index is not open.");

  OpenIndex index;
  pm::search::installSearchService(&index);
  // The fake window controller presents one result for the trimmed text after a moment.
  BrowserToolHooks h = browserToolHooks();
  h.runSearch = [this](const std::string& text) {
    searched.push_back(text);
    if (text.empty()) {
      fm->clearSearch();
      return;
    }
    pm::model::FolderManager::FilterResult result;
    result.query = "gray";
    result.images.push_back(fm->images().front());
    pm::runOnUiThreadAfter(0.2, [this, result] { fm->presentSearch(result); });
  };
  setBrowserToolHooks(h);

  struct Refusal {
    std::string arguments, answer;
  };
  for (const Refusal& c : std::vector<Refusal>{
           {R"({})", "search needs `text` (or clear: true)."},
           {R"({"text":"gray","scope":"Folder"})",
            "search: scope=folder is not available in Plovermark for Linux yet — the search covers every favourite (scope=all)."},
           {R"({"clear":true,"text":"x"})", "No search was active."}}) {
    r = run("search", c.arguments);
    EXPECT_EQ(textOf(r), c.answer);
  }
  r = run("search", R"({"text":"  gray ","scope":"everywhere"})");
  ASSERT_FALSE(r.isError) << textOf(r);
  EXPECT_EQ(textOf(r), "\"  gray \": 1 photo across every favourite. The grid shows them until search {clear: true}.");
  EXPECT_EQ(jsonOf(r).find("count")->number, 1);
  EXPECT_EQ(jsonOf(r).find("first")->elements.size(), 1u);
  EXPECT_EQ(jsonOf(r).getString("understood"), "words in the photos");

  r = run("find_similar", "{\"path\":\"" + dir + "/a.jpg\"}");
  EXPECT_EQ(textOf(r), "find_similar cannot answer yet: the similarity model is not installed.");
  r = run("find_similar", R"({"path":"/no/such.jpg"})");
  EXPECT_EQ(textOf(r), "find_similar: " + test::refusedPath("/no/such.jpg", "no such file"));

  r = run("search", R"({"clear":true})");
  EXPECT_EQ(textOf(r), "Search ended: the grid is back to " + dir + ".");
  EXPECT_FALSE(fm->searchPresented());
}

TEST_F(BrowserToolsTest, FindSimilarOnTheSelectedPhotoSaysSoFirst) {
  const std::string dir = makePhotos();
  open(dir);
  OpenIndex index;
  index.similar = true;
  pm::search::installSearchService(&index);
  SelectionSource source;
  source.commandTargets = [this] {
    return fm->selection().selectedImage() ? std::vector<std::string>{*fm->selection().selectedImage()}
                                           : std::vector<std::string>();
  };
  source.rememberedImage = [this] { return fm->selection().selectedImage().value_or(""); };
  source.browserRunning = [] { return pm::browser::isRunning(); };
  setSelectionSource(source);
  // The fake controller presents the photos that look like it, or nothing for b.jpg.
  BrowserToolHooks h = browserToolHooks();
  h.findSimilar = [this](const std::string& path) {
    if (pm::path::lastComponent(path) == "b.jpg") return;
    pm::model::FolderManager::FilterResult result;
    result.query = "similar to " + pm::path::lastComponent(path);
    for (const pm::model::ImageFile& image : fm->images()) result.images.push_back(image);
    pm::runOnUiThreadAfter(0.1, [this, result] { fm->presentSearch(result); });
  };
  setBrowserToolHooks(h);

  ToolResult r = run("find_similar");
  EXPECT_EQ(textOf(r), "find_similar: no `path` given and no photo selected in the grid.");
  fm->selection().selectImage(dir + "/a.jpg");
  r = run("find_similar");
  ASSERT_FALSE(r.isError) << textOf(r);
  EXPECT_EQ(textOf(r, 0), "No path given: used the selected photo " + dir + "/a.jpg.");
  EXPECT_EQ(textOf(r, 1), "4 photos similar to a.jpg, most similar first. search {clear: true} goes back.");
  EXPECT_EQ(jsonOf(r, 2).elements.size(), 4u);

  // A path given and nothing new presented: the wait runs out (15 s); no note comes first.
  r = run("find_similar", "{\"path\":\"" + dir + "/b.jpg\"}");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.content.size(), 1u);
  EXPECT_EQ(textOf(r).rfind("find_similar: b.jpg has not been analysed yet", 0), 0u) << textOf(r);
  setSelectionSource({});
}

TEST_F(BrowserToolsTest, TheViewGroupsToolsAnswerWhileTheBrowserRuns) {
  const ToolResult r = run("set_view");
  EXPECT_FALSE(r.isError) << textOf(r);
  EXPECT_EQ(textOf(r), "Nothing asked: the view as it is.");
}
} // namespace
} // namespace pm::mcp
