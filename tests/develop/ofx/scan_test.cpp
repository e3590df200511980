// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in scan over bundles laid out in the sandbox: which binary a bundle loads, which
// plug-ins are listed with which context, the report's lines, and what a re-scan tears down.
#include "develop/ofx/instances.h"
#include "develop/ofx/live_instance.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/render.h"
#include "tests/develop/ofx/ofx_bundles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace ofx_scan_test {

using namespace ofxtest;
using testing::HasSubstr;

// Lays scripted bundles in the sandbox, scans them and compares what the scan leaves behind: the
// report text, the list of usable plug-ins, the identifiers found and the actions each probe
// recorded. The identifiers found also cover plug-ins that failed or were unloaded, while the list
// holds only those that can be used. A probe must be scripted before the scan that loads its
// plug-ins. Bundles are taken in path order, so the names chosen here decide the order of the
// results.
class OfxScanTest : public OfxSandboxTest {};

// Joins the list in its own order, so one string comparison checks members, labels and order.
// hostListPlugins scans again when the list is empty, so a case that expects an empty string
// causes a second scan here.
std::string listed() {
  std::string out;
  for (const ns::Dict& d : jwofx::hostListPlugins())
    out += d.get("identifier").stringValue() + "=" + d.get("label").stringValue() + ";";
  return out;
}

// The entry belongs to the host, so it is read under the lock and the context is returned as a
// copy. The text for a missing plug-in cannot be mistaken for an empty context.
std::string contextOf(const std::string& identifier) {
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  const jwofx::PluginEntry* entry = jwofx::findPlugin(identifier);
  return entry ? entry->context : "(not listed)";
}

// Matches whole lines only. A missing line gives lines.size(), which sorts after each real
// position, so callers comparing order must also check that the last line was found.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

// Sets the first supported context, so with a bare plugin line it makes a plug-in that offers
// General and nothing else.
const char* const kGeneral = "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 0 "
                             "OfxImageEffectContextGeneral";

TEST_F(OfxScanTest, BundlesBinariesAndPluginsFromTheLayoutTable) {
  struct Case {
    const char* what;
    // Called after the plug-in folder has been emptied, so each case finds only its own bundles.
    std::function<void()> lay;
    const char* listedAfter; // identifier=label pairs
    const char* inReport;    // a part of the report, or null
  };
  const Case cases[] = {
      {"a.so and b.ofx: b.ofx loads",
       [] {
         // Named once for both files: a second uniqueName call would put the binaries in two
         // bundles, and both would load. Each binary carries a different plug-in, so the list
         // tells which one was chosen.
         const std::string bundle = uniqueName("ab") + ".bundle";
         Probe a = openProbe(layBinary(userPluginFolder(), bundle, "a.so", PM_OFX_PROBE));
         Probe b = openProbe(layBinary(userPluginFolder(), bundle, "b.ofx", PM_OFX_PROBE));
         a.configure({"reset"});
         b.configure({"reset"});
         for (const std::string& l : filterPlugin("org.a")) a.control(l.c_str());
         for (const std::string& l : filterPlugin("org.b")) b.control(l.c_str());
       },
       "org.b=org.b;", nullptr},
      {"a.so and c.so: a.so loads",
       [] {
         // With no .ofx file in the bundle, the choice falls on the first .so by name.
         const std::string bundle = uniqueName("ac") + ".bundle";
         Probe a = openProbe(layBinary(userPluginFolder(), bundle, "a.so", PM_OFX_PROBE));
         Probe c = openProbe(layBinary(userPluginFolder(), bundle, "c.so", PM_OFX_PROBE));
         a.configure({"reset"});
         c.configure({"reset"});
         for (const std::string& l : filterPlugin("org.a")) a.control(l.c_str());
         for (const std::string& l : filterPlugin("org.c")) c.control(l.c_str());
       },
       "org.a=org.a;", nullptr},
      {"a folder X.BUNDLE is a bundle",
       [] {
         // The upper-case ending shows that the bundle ending is matched without regard to case.
         Probe p =
             openProbe(layBinary(userPluginFolder(), uniqueName("X") + ".BUNDLE", "x.ofx", PM_OFX_PROBE));
         p.configure({"reset"});
         for (const std::string& l : filterPlugin("org.x")) p.control(l.c_str());
       },
       "org.x=org.x;", nullptr},
      {"a file y.bundle adds nothing",
       [] { pm::test::writeFile(userPluginFolder() + "/y.bundle", "not a folder"); }, "",
       "No OFX plugins found in "},
      {"the same identifier twice: the first bundle in path order is listed",
       [] {
         // The digits in the prefixes fix the path order whatever uniqueName adds, and the
         // different labels show which of the two was listed.
         layProbe(uniqueName("dup1-"),
                  filterPlugin("org.same", {"on OfxActionDescribe set string OfxPropLabel 0 First"}));
         layProbe(uniqueName("dup2-"),
                  filterPlugin("org.same", {"on OfxActionDescribe set string OfxPropLabel 0 Second"}));
       },
       "org.same=First;", "  (duplicate, ignored)\n\n"},
      {"General only: listed with General",
       [] {
         layProbe(uniqueName("gen"), {"plugin org.gen 1 0", kGeneral});
       },
       "org.gen=org.gen;", "  contexts: OfxImageEffectContextGeneral\n"},
      {"both contexts: listed with Filter",
       [] {
         // The extra line writes index 1, next to the Filter context that filterPlugin gives, so
         // the plug-in offers both.
         layProbe(uniqueName("both"),
                  filterPlugin("org.both",
                               {"on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 1 "
                                "OfxImageEffectContextGeneral"}));
       },
       "org.both=org.both;", "  contexts: OfxImageEffectContextFilter, OfxImageEffectContextGeneral\n"},
      {"neither context: unloaded after its contexts line",
       [] {
         // The report still describes this plug-in although the list stays empty: it was loaded
         // and described before its contexts were found to be of no use.
         layProbe(uniqueName("none"),
                  {"plugin org.none 1 0",
                   "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 0 "
                   "OfxImageEffectContextGenerator"});
       },
       "", "• org.none  v1.0\n  «»\n  contexts: OfxImageEffectContextGenerator\n\n"},
      {"a load answering 14 counts as loaded",
       [] { layProbe(uniqueName("fourteen"), filterPlugin("org.fourteen", {"on OfxActionLoad return 14"})); },
       "org.fourteen=org.fourteen;", nullptr},
      {"no label: listed under the identifier",
       [] { layProbe(uniqueName("nolabel"), filterPlugin("org.nolabel")); }, "org.nolabel=org.nolabel;",
       "  «»\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Bundles of an earlier case would be scanned along with the new ones. The error_code form
    // does not throw on failure.
    fs::remove_all(userPluginFolder(), ec);
    fs::create_directories(userPluginFolder());
    c.lay();
    // The report is kept before listed() runs, since that may scan again when the list is empty.
    const std::string report = jwofx::scanPlugins();
    EXPECT_EQ(listed(), c.listedAfter) << report;
    // A null inReport means that the case checks the list only.
    if (c.inReport) EXPECT_THAT(report, HasSubstr(c.inReport));
  }
  // The contexts the list keeps, checked on a scan of their own.
  std::error_code ec;
  // The last case's bundle is removed first, so this scan sees exactly the two plug-ins asked
  // about below.
  fs::remove_all(userPluginFolder(), ec);
  layProbe(uniqueName("gen"), {"plugin org.gen 1 0", kGeneral});
  layProbe(uniqueName("both"), filterPlugin("org.both", {"on OfxActionDescribe set string "
                                                         "OfxImageEffectPropSupportedContexts 1 "
                                                         "OfxImageEffectContextGeneral"}));
  jwofx::scanPlugins();
  EXPECT_EQ(contextOf("org.gen"), "OfxImageEffectContextGeneral");
  // Filter wins over General when a plug-in offers both.
  EXPECT_EQ(contextOf("org.both"), "OfxImageEffectContextFilter");
}

TEST_F(OfxScanTest, TheDuplicateAndTheContextlessPluginAreUnloaded) {
  Probe first = layProbe("dupa", filterPlugin("org.same"));
  Probe second = layProbe("dupb", filterPlugin("org.same"));
  // The bare plugin line sets no supported context at all, a different case from naming one that
  // the host does not use.
  Probe none = layProbe("nocontext", {"plugin org.none 1 0"});
  jwofx::scanPlugins();
  // The entry that was listed stays loaded; only the later one with the same identifier is
  // unloaded.
  EXPECT_TRUE(first.linesWith("OfxActionUnload").empty());
  EXPECT_EQ(second.linesWith("OfxActionUnload").size(), 1u);
  EXPECT_EQ(none.linesWith("OfxActionUnload").size(), 1u);
  const std::vector<std::string> found = jwofx::foundPluginIds();
  // The found identifiers keep duplicates and unloaded plug-ins, in path order: dupa, dupb,
  // nocontext.
  EXPECT_EQ(found, (std::vector<std::string>{"org.same", "org.same", "org.none"}));
}

TEST_F(OfxScanTest, OddFilesInTheBinaryFolderAreNoCandidates) {
  // Only regular files may be binaries: a FIFO taken for one would block the scan in open().
  for (const pm::test::OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    std::error_code ec;
    fs::remove_all(userPluginFolder(), ec);
    const std::string bundle = uniqueName("odd") + ".bundle";
    // The real binary gets the weaker name on purpose. The odd file is a.ofx, which would win over
    // z.so by its ending, so org.real is listed only if the odd file is passed over.
    Probe p = openProbe(layBinary(userPluginFolder(), bundle, "z.so", PM_OFX_PROBE));
    p.configure({"reset"});
    for (const std::string& l : filterPlugin("org.real")) p.control(l.c_str());
    ASSERT_TRUE(
        pm::test::makeOddFile(kind, userPluginFolder() + "/" + bundle + "/Contents/Linux-x86-64/a.ofx"));
    // An odd file alone makes a bundle without a binary.
    const std::string lone = uniqueName("lone") + ".bundle";
    // The folder is made by hand because no real binary goes into this bundle.
    fs::create_directories(userPluginFolder() + "/" + lone + "/Contents/Linux-x86-64");
    ASSERT_TRUE(
        pm::test::makeOddFile(kind, userPluginFolder() + "/" + lone + "/Contents/Linux-x86-64/b.ofx"));
    const std::string report = jwofx::scanPlugins();
    EXPECT_EQ(listed(), "org.real=org.real;");
    // A bundle without a usable binary leaves no trace in the report, not even an error line.
    EXPECT_THAT(report, testing::Not(HasSubstr(lone)));
  }
}

TEST_F(OfxScanTest, TheWholeReportOfTwoBundles) {
  // Covers the optional parts of an entry: gain has a label and gets a dash with it, flip has none
  // and its line ends after the type.
  layProbe("alpha",
           filterPlugin("org.alpha",
                        {
                            "on OfxActionDescribe set string OfxPropLabel 0 Alpha",
                            "on OfxActionDescribe set string OfxImageEffectPluginPropGrouping 0 Tests",
                            "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 1 "
                            "OfxImageEffectContextGeneral",
                            "on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble gain",
                            "on OfxImageEffectActionDescribeInContext pset gain string OfxPropLabel 0 Gain",
                            "on OfxImageEffectActionDescribeInContext define OfxParamTypeBoolean flip",
                        }));
  // One binary holds two plug-ins, and each script line applies to the plugin line before it:
  // org.beta fails to load and org.gamma fails to describe. The second must still be tried after
  // the first has failed.
  Probe beta = layProbe("beta", {"plugin org.beta 2 3", "on OfxActionLoad return 1", "plugin org.gamma 0 1",
                                 "on OfxActionDescribe return 5"});
  const std::string report = jwofx::scanPlugins();
  // Compared as a whole, so spacing, blank lines, clip and parameter counts and the order of the
  // entries are fixed as well.
  EXPECT_EQ(report, "• org.alpha  v1.0\n"
                    "  «Alpha»  —  Tests\n"
                    "  contexts: OfxImageEffectContextFilter, OfxImageEffectContextGeneral\n"
                    "  clips: 2, parameters: 2\n"
                    "    · gain (OfxParamTypeDouble) — Gain\n"
                    "    · flip (OfxParamTypeBoolean)\n"
                    "\n"
                    "• org.beta  v2.3\n"
                    "  Load failed (stat 1)\n"
                    "\n"
                    "• org.gamma  v0.1\n"
                    "  Describe failed (stat 5)\n"
                    "\n");
  EXPECT_EQ(listed(), "org.alpha=Alpha;");
  // A failed load is not unloaded; a failed describe is.
  EXPECT_TRUE(beta.linesWith("org.beta action OfxActionUnload").empty());
  EXPECT_EQ(beta.linesWith("org.gamma action OfxActionUnload").size(), 1u);
  // Plug-ins that failed to load or describe still count as found.
  EXPECT_EQ(jwofx::foundPluginIds(), (std::vector<std::string>{"org.alpha", "org.beta", "org.gamma"}));
}

TEST_F(OfxScanTest, WithoutFoldersTheReportNamesThemAndTheNextCallScansAgain) {
  std::error_code ec;
  fs::remove_all(userPluginFolder(), ec);
  // Points the system folder at a path that does not exist, so both places to search are missing.
  jwofx::detail::setSystemPluginFolderForTesting(systemFolder_ + "/missing");
  const std::vector<std::string> folders = jwofx::pluginFolders();
  // Stops the test here if the count is wrong, since both elements are read by index below; the
  // system folder comes first and the user's second.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1], userPluginFolder());
  EXPECT_EQ(jwofx::scanPlugins(), "No OFX plugins found in " + folders[0] + " or " + folders[1] + ".");
  EXPECT_TRUE(jwofx::hostListPlugins().empty());
  // Laid after the empty scans, with no call to scanPlugins, so only the scan made by listing can
  // find it.
  layProbe("late", filterPlugin("org.late"));
  EXPECT_EQ(listed(), "org.late=org.late;") << "an empty list scans again";
}

TEST_F(OfxScanTest, BinariesThatAreNoPluginsAreReported) {
  const std::string text = layBundle("text", PM_OFX_PROBE);
  // Keeps the path and name of a binary but replaces its content, so the scan picks the file and
  // fails only when it loads it.
  pm::test::writeFile(text, "this is not a shared object\n");
  // The expected error is dlopen's own, trimmed of its trailing full stop and line ends.
  ASSERT_EQ(dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
  std::string error = dlerror();
  // Brings the text to the trimmed form that the report prints, so that the comparison below fits.
  while (!error.empty() && (error.back() == '.' || error.back() == '\n' || error.back() == ' '))
    error.pop_back();
  layBundle("plain", PM_OFX_NO_EXPORTS);
  const std::string report = jwofx::scanPlugins();
  EXPECT_THAT(report, HasSubstr("✗ plain.ofx.bundle — not an OFX bundle (missing symbols)\n\n"));
  EXPECT_THAT(report, HasSubstr("✗ text.ofx.bundle — LoadLibrary: " + error + "\n\n"));
  // Makes sure the expected text really names the file; an empty error would make the comparison
  // above nearly meaningless.
  EXPECT_THAT(error, HasSubstr("text.ofx"));
  // The closing line about no plug-ins still appears after the lines for broken bundles.
  EXPECT_THAT(report, HasSubstr("No OFX plugins found in "));
}

TEST_F(OfxScanTest, APluginRecordWithoutItsFunctionsIsNotLoaded) {
  // Two records lack one function each and the third is complete, which shows that a bad record
  // does not end the scan of its binary.
  Probe p = layProbe("nulls", {"plugin org.nohost 1 0", "no-sethost", "plugin org.noentry 1 0", "no-entry",
                               "plugin org.fine 1 0",
                               "on OfxActionDescribe set string OfxImageEffectPropSupportedContexts 0 "
                               "OfxImageEffectContextFilter",
                               "on OfxImageEffectActionDescribeInContext clip Source",
                               "on OfxImageEffectActionDescribeInContext clip Output"});
  const std::string report = jwofx::scanPlugins();
  EXPECT_THAT(report, HasSubstr("• org.nohost  v1.0\n  Load failed (no setHost or mainEntry)\n\n"));
  EXPECT_THAT(report, HasSubstr("• org.noentry  v1.0\n  Load failed (no setHost or mainEntry)\n\n"));
  EXPECT_EQ(listed(), "org.fine=org.fine;");
  EXPECT_EQ(jwofx::foundPluginIds(), (std::vector<std::string>{"org.nohost", "org.noentry", "org.fine"}));
  // This record does have setHost, yet it is not called: both functions are checked before either
  // is used.
  EXPECT_TRUE(p.linesWith("org.noentry setHost").empty());
}

TEST_F(OfxScanTest, ARescanDestroysInstancesAndUnloadsListedPlugins) {
  // Both plug-ins live in one binary and so write into one record, which is what makes the order
  // of their actions comparable.
  Probe p = layProbe("rescan", filterPlugin("org.live", {}));
  for (const std::string& l : filterPlugin("org.rendered", {"on OfxImageEffectActionRender copy-probe"}))
    p.control(l.c_str());
  jwofx::scanPlugins();
  ASSERT_EQ(jwofx::openLiveInstance("org.live", {}), "");
  // Four floats for each of 2 x 2 pixels.
  std::vector<float> pixels(4 * 2 * 2, 0.25f);
  // Leaves a render instance behind for org.rendered, next to the live one of org.live, so the
  // second scan has one of each kind to destroy.
  ASSERT_EQ(jwofx::hostRenderPlugin("org.rendered", pixels.data(), 2, 2, {}), "");
  jwofx::scanPlugins();
  const std::vector<std::string> lines = p.lines();
  const size_t liveDestroyed = indexOf(lines, "org.live action OfxActionDestroyInstance");
  const size_t renderDestroyed = indexOf(lines, "org.rendered action OfxActionDestroyInstance");
  const size_t liveUnloaded = indexOf(lines, "org.live action OfxActionUnload");
  const size_t renderUnloaded = indexOf(lines, "org.rendered action OfxActionUnload");
  // A missing line would have the index lines.size(). With the last step known to be present, the
  // chain of comparisons below also proves the earlier ones.
  ASSERT_LT(renderUnloaded, lines.size());
  EXPECT_LT(liveDestroyed, renderDestroyed) << "live instances go first";
  // Both instances must be gone before the first unload, as a destroy action still calls into the
  // plug-in.
  EXPECT_LT(renderDestroyed, liveUnloaded);
  EXPECT_LT(liveUnloaded, renderUnloaded);
  // Searched from the last unload on, because the first scan's load line stands earlier in the
  // record and would be found instead.
  EXPECT_LT(renderUnloaded, indexOf(lines, "org.live action OfxActionLoad", renderUnloaded))
      << "then loaded again";
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_EQ(jwofx::findLiveInstance("org.live"), nullptr);
  EXPECT_EQ(jwofx::findRenderInstance("org.rendered"), nullptr);
}

TEST_F(OfxScanTest, APluginCrashingInDescribeLeavesTheCrashLineNamingIt) {
  layProbe("crasher", filterPlugin("org.crasher", {"on OfxActionDescribe crash"}));
  // The scan runs and dies in a child process, so the test itself goes on. The pattern is a
  // regular expression, hence the escaped brackets.
  EXPECT_DEATH(jwofx::scanPlugins(),
               "\\[OFX\\] plug-in 'org.crasher' crashed in OfxActionDescribe \\(signal 11\\)");
  // The log file outlives the child, so the line can be read back here; this is a plain substring
  // and needs no escapes.
  EXPECT_THAT(logText(), HasSubstr("[OFX] plug-in 'org.crasher' crashed in OfxActionDescribe (signal 11)"));
}

} // namespace ofx_scan_test
