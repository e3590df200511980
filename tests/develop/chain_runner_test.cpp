// SPDX-License-Identifier: GPL-3.0-or-later
// The chain runner with a counting renderer: the request check, the plain develop of an empty
// chain, the sequence's arguments (orientation, wide flags, bases, the carried crop, OpenFX), the
// first error of a failing sequence, both hand-overs (the TIFF files watched through the write
// hook, the private folder and its removal) and the graph road with its error text.
#include "develop/adjust_values.h"
#include "develop/chain_runner.h"

#include "develop/graph_runner.h"
#include "develop/linear_f16.h"
#include "develop/ofx_seam.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/develop/counting_renderer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace chain_runner_test {
namespace {

namespace dv = pm::develop;
using counting_renderer::CountingRenderer;
using counting_renderer::kPhoto;
using counting_renderer::look;
using pm::decode::ChainStep;
using pm::decode::ChainStepList;
using pm::decode::JWChainNodeKind;
using pm::decode::JWRawDevelopChainStep;

// No test here opens this path. Error texts are expected to quote its last part only, "Holiday
// 3.jpg".
const std::string kPath = "/photos/Holiday 3.jpg";

// The look text tells the counting renderer what to do: "x0.5" halves the values, "fail" makes the
// render fail and "" leaves them alone. The extra settings are written last and win over the
// look's own.
ChainStep step(const std::string& lookText, bool enabled = true, ns::Dict extra = {}) {
  ns::Dict settings = look(lookText);
  for (const auto& [key, value] : extra) settings.set(key, value);
  return pm::decode::JWMakeDevelopStep(settings, enabled, std::nullopt, std::nullopt);
}

struct Result {
  CFRef<const __CGImage> image;
  ns::Error error;
};

// Orientation 8 is the default because it differs from the 1 that later steps must receive, so a
// step given the wrong one is noticed. The device is fixed at 2.
Result chain(const ChainStepList& steps, int64_t maxSize = 256, int64_t handOver = 0, int32_t orientation = 8,
             const std::string& path = kPath) {
  Result r;
  // CFRef takes over the returned image and releases it with the Result.
  r.image =
      CFRef<const __CGImage>(dv::JWRawDevelopChain(path, steps, orientation, maxSize, handOver, 2, &r.error));
  return r;
}

// Linear red of the picture's first pixel.
float red(CGImageRef image) {
  const auto raster = dv::chainLinearF16().fromCGImage(image, 1);
  // -1 is far from any expected value, so a picture that cannot be read fails the check instead of
  // crashing.
  return raster ? raster->valueAt(0, 0, 0) : -1;
}

// The hand-over folders in the temporary directory.
std::vector<std::string> handOverFolders() {
  // Only names that start with the chain's prefix count, so other temporary files do not disturb
  // the checks.
  std::vector<std::string> out;
  for (const auto& name : pm::test::namesIn(ns::temporaryDirectory()))
    if (name.rfind(std::string(dv::kChainTemporaryPrefix), 0) == 0) out.push_back(name);
  return out;
}

TEST(ChainRunner, InvalidRequestsRenderNothing) {
  CountingRenderer renderer;
  struct Case {
    std::string path;
    int64_t maxSize;
  } cases[] = {{"", 256}, {kPath, 0}, {kPath, -5}};
  for (const auto& c : cases) {
    // The step itself is valid, which leaves the path or the size as the only reason to refuse.
    const Result r = chain({step("")}, c.maxSize, 0, 1, c.path);
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error.code, 1);
    EXPECT_EQ(r.error.message, "invalid develop request");
    EXPECT_EQ(r.error.detail, "JWRawDevelopChain");
  }
  // The count shows that the request is checked before anything is rendered.
  EXPECT_EQ(renderer.count(), 0u);
}

TEST(ChainRunner, NoEnabledStepIsOnePlainDevelop) {
  CountingRenderer renderer;
  // A null entry and a disabled step count as no step: the "x4" must not reach the renderer.
  const ChainStepList lists[] = {{}, {nullptr, step("x4", false)}};
  for (const auto& steps : lists) {
    // The renderer goes on counting across the lists, so each one is measured from here.
    const size_t before = renderer.count();
    const Result r = chain(steps);
    ASSERT_TRUE(r.image);
    ASSERT_EQ(renderer.count() - before, 1u);
    const auto call = renderer.calls().back();
    EXPECT_EQ(call.args.look, "") << "default settings";
    EXPECT_EQ(call.args.orientation, 8);
    EXPECT_EQ(call.args.device, 2);
    EXPECT_FALSE(call.hasBase);
    EXPECT_FALSE(call.wide);
    EXPECT_NEAR(red(r.image.get()), kPhoto[0], 2e-3);
  }
  // Takes the counting renderer's place: the first call stays unset and the second returns no
  // image, so the plain develop fails. Its error names the file and no step number.
  dv::setDevelopRenderCalls({{}, [](auto&&...) -> CGImageRef { return nullptr; }});
  const Result failed = chain({});
  EXPECT_FALSE(failed.image);
  EXPECT_EQ(failed.error.code, 3);
  EXPECT_EQ(failed.error.message, "the renderer could not develop Holiday 3.jpg");
}

TEST(ChainRunner, SequenceArgumentsBasesAndWideFlags) {
  CountingRenderer renderer;
  // Both hand-overs must give the same picture and the same arguments, so one set of checks serves
  // them.
  for (int64_t handOver : {0, 1}) {
    const size_t before = renderer.count();
    // The null and the disabled "x9" are passed over, leaving three renders: 0.5 * 0.5 * 2 = 0.5
    // of the photo. Had each step developed the photo itself, the result would be 2.
    const Result r =
        chain({step("x0.5"), nullptr, step("x9", false), step("x0.5"), step("x2")}, 256, handOver);
    ASSERT_TRUE(r.image) << "hand-over " << handOver;
    EXPECT_NEAR(red(r.image.get()), kPhoto[0] * 0.5f, 3e-3) << "each step develops the previous result";
    const auto all = renderer.calls();
    // Only the calls of this round; those of the round before stay in the renderer's list.
    const std::vector<counting_renderer::Call> calls(all.begin() + long(before), all.end());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[0].hasBase);
    EXPECT_EQ(calls[0].args.orientation, 8);
    for (size_t k = 1; k < 3; ++k) {
      EXPECT_TRUE(calls[k].hasBase);
      // The base is already turned by the first step, so passing 8 again would turn it twice.
      EXPECT_EQ(calls[k].args.orientation, 1);
      // Denoising is likewise switched off for steps that develop a previous result.
      EXPECT_EQ(calls[k].args.denoise, 0);
      EXPECT_EQ(calls[k].baseLongSide, 4.0f);
      EXPECT_EQ(calls[k].baseWidth, counting_renderer::kPhotoWidth);
    }
    EXPECT_NEAR(calls[1].baseValue, kPhoto[0] * 0.5f, 3e-3);
    // 0.5 * 0.5: the third step starts from the second's result, not from the first's.
    EXPECT_NEAR(calls[2].baseValue, kPhoto[0] * 0.25f, 3e-3);
    // Each step whose result is handed on is rendered wide, and the last one, whose result is
    // delivered, is not.
    EXPECT_EQ((std::vector<bool>{calls[0].wide, calls[1].wide, calls[2].wide}),
              (std::vector<bool>{true, true, false}));
    for (const auto& call : calls) {
      EXPECT_EQ(call.args.device, 2);
      EXPECT_EQ(call.maxSide, 256);
    }
  }
  // One step alone is not wide.
  ASSERT_TRUE(chain({step("")}).image);
  EXPECT_FALSE(renderer.calls().back().wide);
}

// A crop set in one step is passed to the later ones as the inherited crop until a step brings
// geometry of its own, which then takes its place for the steps after it.
TEST(ChainRunner, CropIsCarriedUntilAStepHasGeometryOfItsOwn) {
  CountingRenderer renderer;
  ns::Dict crop;
  crop.set("cr.cropL", 0.1);
  crop.set("cr.cropT", 0.1);
  crop.set("cr.cropR", 0.9);
  crop.set("cr.cropB", 0.9);
  ns::Dict straighten;
  straighten.set("cr.straighten", 2.0);
  ns::Dict almostFull;
  // Within the tolerance of the full frame, so it must not replace the carried crop.
  almostFull.set("cr.cropR", 0.9996);
  // Both in the order left, top, right, bottom.
  const std::array<float, 4> first = {0.1f, 0.1f, 0.9f, 0.9f}, full = {0, 0, 1, 1};
  struct Case {
    const char* what;
    ns::Dict second;
    // The crop the third step must inherit. The second inherits the first step's in every case,
    // even when it has geometry itself.
    std::array<float, 4> third;
  } cases[] = {
      {"no geometry in the second step", {}, first},
      {"a crop of 0, 0, 0.9996, 1 is no geometry", almostFull, first},
      {"the second straightens: its full crop replaces the carried one", straighten, full},
  };
  for (const auto& c : cases) {
    const size_t before = renderer.count();
    // The third step has no geometry, so what it inherits depends on the first two alone.
    ASSERT_TRUE(chain({step("", true, crop), step("", true, c.second), step("")}).image) << c.what;
    const auto calls = renderer.calls();
    ASSERT_EQ(calls.size() - before, 3u);
    EXPECT_FALSE(calls[before].args.hasInheritedCrop) << c.what;
    EXPECT_TRUE(calls[before + 1].args.hasInheritedCrop) << c.what;
    EXPECT_EQ(calls[before + 1].args.inheritedCrop, first) << c.what;
    EXPECT_TRUE(calls[before + 2].args.hasInheritedCrop) << c.what;
    EXPECT_EQ(calls[before + 2].args.inheritedCrop, c.third) << c.what;
  }
}

// A step at rest changes nothing, so it can be left out when it is not the first, the chain has no
// HDR step, no crop is carried to it and it names no plug-in. The cases break one of these
// conditions at a time.
TEST(ChainRunner, ALaterStepAtRestIsNotDeveloped) {
  CountingRenderer renderer;
  auto with = [](std::initializer_list<std::pair<const char*, ns::Any>> values) {
    ns::Dict settings;
    for (const auto& [key, value] : values) settings.set(key, value);
    return settings;
  };
  // Every slot at its default, written out as a node's settings are.
  ns::Dict rest;
  // Writes out all slots with their defaults, so the chain must compare values: settings that are
  // merely present do not make a step active.
  rest.set("cr.adj.n", int64_t(dv::kAdjustSlotCount));
  for (int32_t k = 0; k < dv::kAdjustSlotCount; ++k)
    rest.set("cr.adj." + std::to_string(k), double(dv::adjustSlotDefault(k)));
  for (const auto& [key, value] : with({{"cr.tc.n", int64_t(4)},
                                        {"cr.tc.0", 0.0},
                                        {"cr.tc.1", 0.0},
                                        {"cr.tc.2", 1.0},
                                        {"cr.tc.3", 1.0},
                                        {"cr.hsl.n", int64_t(0)}}))
    rest.set(key, value);
  ns::Dict exposure = rest;
  exposure.set("cr.adj.0", 0.1);
  ns::Dict curve = rest;
  // The curve's points are pairs, (0, 0) and (1, 1) at rest. This lowers the end point to (1,
  // 0.9), off the diagonal.
  curve.set("cr.tc.3", 0.9);
  const ns::Dict hdr = with({{"cr.hdr", true}});
  const ns::Dict crop = with({{"cr.cropL", 0.1}});
  ns::Dict parameters;
  parameters.set("radius", 3);
  const ChainStep atRest = step("", true, rest);
  struct Case {
    const char* what;
    ChainStepList steps;
    // An at-rest step has the look "", so a "" in this list means that it was developed after all.
    std::vector<std::string> looks; // of the steps developed
  } cases[] = {
      {"between two steps", {step("x0.5"), atRest, step("x2")}, {"x0.5", "x2"}},
      {"last", {step("x0.5"), atRest, atRest}, {"x0.5"}},
      {"the first step always develops", {atRest, step("x2")}, {"", "x2"}},
      {"an exposure is no rest", {step("x0.5"), step("", true, exposure)}, {"x0.5", ""}},
      {"a curve off the diagonal is no rest", {step("x0.5"), step("", true, curve)}, {"x0.5", ""}},
      {"in a chain with an HDR step", {step("x0.5", true, hdr), atRest}, {"x0.5", ""}},
      {"behind a carried crop", {step("x0.5", true, crop), atRest}, {"x0.5", ""}},
      {"with a plug-in",
       {step("x0.5"),
        pm::decode::JWMakeDevelopStep(rest, true, std::nullopt, std::nullopt, "org.test.blur", parameters)},
       {"x0.5", ""}},
  };
  // Comparing the list of looks shows which steps ran and in what order, which a count would not.
  for (const auto& c : cases) {
    const size_t before = renderer.count();
    const Result r = chain(c.steps);
    ASSERT_TRUE(r.image) << c.what;
    const auto calls = renderer.calls();
    std::vector<std::string> looks;
    for (size_t k = before; k < calls.size(); ++k) looks.push_back(calls[k].args.look);
    EXPECT_EQ(looks, c.looks) << c.what;
  }
  // The picture is the steps' without the one at rest.
  EXPECT_NEAR(red(chain({step("x0.5"), atRest, step("x2")}).image.get()), kPhoto[0], 3e-3);
}

TEST(ChainRunner, OpenFXPlugInOnlyWhenInstalled) {
  CountingRenderer renderer;
  jwofx::OpenFXHostServices host;
  // The host knows a single plug-in, so the chain has one installed and one missing identifier to
  // tell apart.
  host.listPlugins = [] {
    ns::Dict plugin;
    plugin.set("identifier", "org.test.blur");
    return std::vector<ns::Dict>{plugin};
  };
  jwofx::setOpenFXHostServices(host);
  ns::Dict parameters;
  parameters.set("radius", 3);
  const ChainStepList steps = {
      pm::decode::JWMakeDevelopStep(look(""), true, std::nullopt, std::nullopt, "org.test.blur", parameters),
      pm::decode::JWMakeDevelopStep(look(""), true, std::nullopt, std::nullopt, "org.test.chain-missing",
                                    parameters)};
  ASSERT_TRUE(chain(steps).image);
  const auto calls = renderer.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ofx, "org.test.blur");
  EXPECT_EQ(calls[0].ofxParameters, parameters);
  // A missing plug-in does not fail the chain: its step still renders, with the identifier and the
  // parameters both dropped.
  EXPECT_EQ(calls[1].ofx, "");
  EXPECT_TRUE(calls[1].ofxParameters.empty());
  // The host services are process-wide and would otherwise stay for later tests.
  jwofx::setOpenFXHostServices({});
}

TEST(ChainRunner, FailingStepKeepsTheFirstErrorAndNoTemporary) {
  CountingRenderer renderer;
  for (int64_t handOver : {0, 1}) {
    const Result r = chain({step("x1"), step("fail"), step("x1")}, 256, handOver);
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error.code, 3);
    // Steps are counted from 1 here, so the second entry is step 2.
    EXPECT_EQ(r.error.message, "step 2 of 3 could not be developed (Holiday 3.jpg)");
    EXPECT_TRUE(handOverFolders().empty()) << "hand-over " << handOver;
  }
  // Two renders, the good one and the failing one, for each of the two hand-overs.
  EXPECT_EQ(renderer.count(), 4u) << "the third step never renders";
}

TEST(ChainRunner, FileHandOverWritesReadsAndDeletesEachStepsFile) {
  CountingRenderer renderer;
  // What the hook sees of one file. It is recorded while the chain runs, because file and folder
  // are gone when the chain returns.
  struct Seen {
    std::string path;
    bool existedAfterWrite = false;
    std::string folder;
    mode_t folderMode = 0;
  };
  std::vector<Seen> seen;
  // The hook calls the real writer, so the chain goes on with real files while the test looks on.
  dv::setChainHandOverWriterForTest([&](const std::string& path, CGImageRef image) {
    const bool written = dv::chainWriteHandOverTIFF(path, image);
    Seen s;
    s.path = path;
    s.existedAfterWrite = std::filesystem::exists(path);
    s.folder = std::filesystem::path(path).parent_path().string();
    struct stat st {};
    // The mask keeps the permission bits and the special bits and drops the file type, so the
    // result can be compared with 0700.
    if (::stat(s.folder.c_str(), &st) == 0) s.folderMode = st.st_mode & 07777;
    seen.push_back(s);
    return written;
  });
  std::vector<std::vector<std::string>> folderContents;
  // Runs inside each render and lists what the hand-over folder holds at that moment.
  renderer.during = [&](const counting_renderer::Call&) {
    for (const auto& folder : handOverFolders())
      folderContents.push_back(pm::test::namesIn(ns::temporaryDirectory() + folder));
  };
  const Result r = chain({step("x0.5"), step("x1"), step("x2")}, 256, 1);
  ASSERT_TRUE(r.image);
  EXPECT_NEAR(red(r.image.get()), kPhoto[0], 3e-3) << "the TIFFs carry the values (16 bits)";
  // Three steps have two hand-overs; the last result is returned and not written.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::filesystem::path(seen[0].path).filename(), "step-1.tif");
  EXPECT_EQ(std::filesystem::path(seen[1].path).filename(), "step-2.tif");
  EXPECT_TRUE(seen[1].existedAfterWrite);
  EXPECT_EQ(seen[0].folder, seen[1].folder) << "one folder per call";
  const std::string folderName = std::filesystem::path(seen[0].folder).filename().string();
  EXPECT_EQ(folderName.size(), dv::kChainTemporaryPrefix.size() + 36);
  EXPECT_EQ(folderName.find_first_not_of("0123456789ABCDEF-", dv::kChainTemporaryPrefix.size()),
            std::string::npos)
      << "upper-case hexadecimal: " << folderName;
  // Only the owner may list or enter the folder, which holds the user's pictures.
  EXPECT_EQ(seen[0].folderMode, 0700u);
  // parent_path drops the closing slash that the temporary directory's name has.
  EXPECT_EQ(std::filesystem::path(seen[0].folder).parent_path().string() + "/", ns::temporaryDirectory());
  // During every render the folder exists and holds no hand-over file any more.
  ASSERT_EQ(folderContents.size(), 3u);
  // Each file is read back and deleted before the next step renders, so the disk holds no more
  // than one at a time.
  for (const auto& contents : folderContents) EXPECT_TRUE(contents.empty());
  EXPECT_TRUE(handOverFolders().empty()) << "removed at the end";

  // One enabled step: the folder is made and removed without any file.
  folderContents.clear();
  // Both lists are emptied so that the next counts belong to the single-step chain alone.
  seen.clear();
  ASSERT_TRUE(chain({step("")}, 256, 1).image);
  EXPECT_EQ(folderContents.size(), 1u) << "the folder exists during the render";
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(handOverFolders().empty());
  // The hook refers to this test's local variables and must not outlive them.
  dv::setChainHandOverWriterForTest({});
}

TEST(ChainRunner, FailedHandOverIsCodeFourWithNoTemporary) {
  CountingRenderer renderer;
  struct Case {
    const char* what;
    // Either reports failure itself, or reports success and leaves a file that cannot be read. The
    // chain must find the second when it reads the file back.
    std::function<bool(const std::string&, CGImageRef)> writer;
  } cases[] = {
      {"the destination fails", [](const std::string&, CGImageRef) { return false; }},
      {"the file does not read back",
       [](const std::string& path, CGImageRef) { return pm::test::writeFile(path, "not a TIFF"); }},
  };
  for (const auto& c : cases) {
    dv::setChainHandOverWriterForTest(c.writer);
    const size_t before = renderer.count();
    const Result r = chain({step("x1"), step("x1"), step("x1")}, 256, 1);
    EXPECT_FALSE(r.image) << c.what;
    EXPECT_EQ(r.error.code, 4) << c.what;
    // The number is that of the step that should have received the picture, not of the one that
    // made it.
    EXPECT_EQ(r.error.message, "step 2: could not hand over the previous output") << c.what;
    // The first step alone renders; the second has no base to work on.
    EXPECT_EQ(renderer.count() - before, 1u) << c.what;
    EXPECT_TRUE(handOverFolders().empty()) << c.what;
  }
  dv::setChainHandOverWriterForTest({});
}

// Only the step-source call replaced, by one that counts its calls and fails.
void replaceStepSource(int& calls, bool developed) {
  dv::DevelopRenderCalls replaced;
  replaced.stepSource = [&calls, developed](const std::string&, const dv::JWRawDevelopArgs&,
                                            const std::string&, const ns::Dict&,
                                            const dv::JWRawDevelopRenderBase*, int64_t,
                                            bool& rendered) -> dv::RasterRef {
    ++calls;
    // The null return alone does not say what went wrong. With rendered false the step failed to
    // develop (code 3); with true it developed but its picture could not be handed on (code 4).
    rendered = developed;
    return nullptr;
  };
  dv::setDevelopRenderCalls(replaced);
}

TEST(ChainRunner, InMemoryHandOverFailuresKeepTheirCodes) {
  // Only the step-source call replaced: the chain hands its steps over through it.
  struct Case {
    const char* what;
    // Passed on as the call's rendered flag, the only thing that differs between the two cases.
    bool developed;
    int64_t code;
    std::string message;
  } cases[] = {
      {"the render fails", false, 3, "step 1 of 3 could not be developed (Holiday 3.jpg)"},
      {"the hand-over fails", true, 4, "step 2: could not hand over the previous output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    replaceStepSource(calls, c.developed);
    const Result r = chain({step("x1"), step("x1"), step("x1")});
    // The replacement refers to the local counter, so it is taken out before the counter goes.
    dv::setDevelopRenderCalls({});
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error.code, c.code);
    EXPECT_EQ(r.error.message, c.message);
    EXPECT_EQ(calls, 1) << "nothing renders after the failure";
  }
  // A file hand-over never takes the call.
  int calls = 0;
  // The chain's result is not looked at: what matters is that the counter stays 0 when files are
  // used.
  replaceStepSource(calls, false);
  chain({step("x1"), step("x1")}, 256, 1);
  dv::setDevelopRenderCalls({});
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(handOverFolders().empty());
}

TEST(ChainRunner, GraphRoadAndItsErrors) {
  CountingRenderer renderer;
  // Nodes are shared as const, so a copy is made to switch it off.
  JWRawDevelopChainStep disabledMixer =
      *pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::layerMixer, "M", std::nullopt, {"#step0"});
  disabledMixer.enabled = false;
  // A disabled graph node still makes a graph run; it mixes its one input.
  Result r = chain({step("x0.5"), std::make_shared<const JWRawDevelopChainStep>(disabledMixer)});
  ASSERT_TRUE(r.image);
  EXPECT_EQ(r.image->bitsPerComponent, 16u);
  // With one input the mixer passes on the picture of step 0, halved by "x0.5".
  EXPECT_NEAR(red(r.image.get()), kPhoto[0] * 0.5f, 3e-3);

  // HDR results come as extended linear halves.
  ns::Dict hdr;
  hdr.set("cr.hdr", true);
  // A single develop step with an input list, even an empty one, is run as a graph.
  r = chain({pm::decode::JWStepWithInputs(step("x4", true, hdr), std::vector<std::string>{})});
  ASSERT_TRUE(r.image);
  // Without HDR the graph delivered 16-bit components above; here they must be floating point.
  EXPECT_EQ(r.image->bitmapInfo & kBitmapFloatComponents, kBitmapFloatComponents);
  EXPECT_NEAR(red(r.image.get()), kPhoto[0] * 4, 1e-2);

  // A failing node: its number, every entry counted (nulls and disabled ones included), the file.
  r = chain({step(""), nullptr, step("", false),
             pm::decode::JWStepWithInputs(step("fail"), std::vector<std::string>{})});
  EXPECT_FALSE(r.image);
  EXPECT_EQ(r.error.code, 3);
  // The graph counts entries from 0, so the fourth of four is step 3, while a plain sequence
  // counts from 1.
  EXPECT_EQ(r.error.message, "graph step 3 of 4 could not be run (Holiday 3.jpg)");
}

TEST(ChainRunner, ChainImageDeliversTheChainsOutput) {
  CountingRenderer renderer;
  ns::Dict hdr;
  hdr.set("cr.hdr", true);
  ns::Error error;
  // Unlike the chain calls above, this one also converts the result for delivery, as the steps'
  // output settings ask.
  CFRef<const __CGImage> image(
      dv::JWRawDevelopChainImage(kPath, {step("x4", true, hdr)}, 1, 64, 0, 1, &error));
  ASSERT_TRUE(image);
  // The HDR delivery clips to the Rec. 2020 gamut but keeps values above 1.
  EXPECT_GT(red(image.get()), 0.7f);
  // The empty path is what is refused: an empty list of steps would be a plain develop.
  EXPECT_FALSE(dv::JWRawDevelopChainImage("", {}, 1, 64, 0, 1, &error));
  EXPECT_EQ(error.code, 1);
}

} // namespace
} // namespace chain_runner_test
