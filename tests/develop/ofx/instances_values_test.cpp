// SPDX-License-Identifier: GPL-3.0-or-later
// Instances made from a scanned plug-in (creation, clips, the purge) and parameter values (how
// the editor's values are stored, applied and announced, and button presses).
#include "develop/ofx/instances.h"
#include "develop/ofx/live_instance.h"
#include "develop/ofx/param_values.h"
#include "develop/ofx/render.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/develop/ofx/ofx_bundles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace ofx_instances_values_test {

using namespace ofxtest;
using jwofx::Param;
using ns::Any;

// Tests that lay probe bundles and scan them use this fixture. The OfxValues tests build
// parameters and instances in memory and do without it.
class OfxInstanceTest : public OfxSandboxTest {};

// Wraps elements the way parameters expect their values. A bare Any is not accepted as a value,
// which several tests below rely on, so the wrapping matters even for a single number.
Any array(std::vector<Any> elements) {
  return Any(std::move(elements));
}

std::unique_ptr<Param> makeParam(const char* type,
                                 std::vector<std::pair<const char*, std::vector<std::string>>> lists = {}) {
  // The property lists are stored before loadDefault runs, so the parameter already has its
  // options when it takes its starting value. Each text goes in at its own index, which is the
  // number a choice later resolves to.
  auto p = std::make_unique<Param>();
  p->name = "p";
  p->type = type;
  for (auto& [name, values] : lists)
    for (size_t i = 0; i < values.size(); ++i) p->props.storeString(name, int(i), values[i].c_str());
  // Afterwards the value lists have their proper length: a new double holds one 0.0, one 0 and one
  // empty text, and an RGB holds three of each.
  p->loadDefault();
  return p;
}

TEST_F(OfxInstanceTest, CreationAnswersDecideWhetherAnInstanceIsStored) {
  // Status 14 is kOfxStatReplyDefault in OpenFX, the answer of a plug-in that leaves an action to
  // the host. It counts as success here, while the 1 of the other plug-in, kOfxStatFailed, does
  // not.
  layProbe("create", filterPlugin("org.fourteen", {"on OfxActionCreateInstance return 14"}));
  Probe refusing = layProbe("refuse", filterPlugin("org.refuse", {"on OfxActionCreateInstance return 1"}));
  jwofx::scanPlugins();
  EXPECT_EQ(jwofx::openLiveInstance("org.fourteen", {}), "");
  EXPECT_TRUE(jwofx::hasLiveInstance("org.fourteen"));
  {
    // findLiveInstance returns a pointer into shared state, so the lock is held while it is
    // followed. hasLiveInstance returns a plain answer and is called without it.
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    EXPECT_EQ(jwofx::findLiveInstance("org.fourteen")->effect->state, 2);
  }
  EXPECT_EQ(jwofx::openLiveInstance("org.refuse", {}), "CreateInstance failed (stat 1)");
  EXPECT_FALSE(jwofx::hasLiveInstance("org.refuse"));
  std::vector<float> pixels(4, 0.5f);
  // Rendering creates an instance of its own and meets the same refusal. The error comes back as
  // text, the single RGBA pixel keeps its value, and no render instance is stored.
  EXPECT_EQ(jwofx::hostRenderPlugin("org.refuse", pixels.data(), 1, 1, {}), "CreateInstance failed (stat 1)");
  EXPECT_EQ(pixels[0], 0.5f);
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_EQ(jwofx::findRenderInstance("org.refuse"), nullptr);
  EXPECT_TRUE(refusing.linesWith("OfxActionDestroyInstance").empty())
      << "a refused instance is not destroyed";
  EXPECT_FALSE(jwofx::hasLiveInstance(""));
}

TEST_F(OfxInstanceTest, OnlySourceAndOutputAreConnectedAndPlainNumbersAreNoValues) {
  Probe p = layProbe(
      "clips",
      filterPlugin("org.clips",
                   {
                       "on OfxImageEffectActionDescribeInContext clip Mask",
                       "on OfxImageEffectActionDescribeInContext define OfxParamTypeDouble gain",
                       "on OfxImageEffectActionDescribeInContext pset gain double OfxParamPropDefault 0 0.25",
                       "on OfxActionCreateInstance clipint Output OfxImageClipPropConnected",
                       "on OfxActionCreateInstance clipint Source OfxImageClipPropConnected",
                       "on OfxActionCreateInstance clipint Mask OfxImageClipPropConnected",
                       "on OfxActionCreateInstance pget gain",
                   }));
  jwofx::scanPlugins();
  ASSERT_EQ(jwofx::openLiveInstance("org.clips", {{"gain", Any(0.75)}}), "");
  // Checked before the second opening, which runs the create action again and would double these
  // lines. Mask is defined like the others but reports 0, because the host connects just Source
  // and Output.
  EXPECT_EQ(p.linesWith("clipint"),
            (std::vector<std::string>{"org.clips clipint Output OfxImageClipPropConnected = 1 stat=0",
                                      "org.clips clipint Source OfxImageClipPropConnected = 1 stat=0",
                                      "org.clips clipint Mask OfxImageClipPropConnected = 0 stat=0"}));
  // Opening the same plug-in again creates a new instance, which is why a second pget line
  // appears. This time the value is an array, so the create action already sees 0.75 in place of
  // the default 0.25.
  ASSERT_EQ(jwofx::openLiveInstance("org.clips", {{"gain", array({Any(0.75)})}}), "");
  EXPECT_EQ(p.linesWith("pget"), (std::vector<std::string>{"org.clips pget gain = 0.25 stat=0",
                                                           "org.clips pget gain = 0.75 stat=0"}))
      << "a plain number is not set before the create action; an array is";
}

TEST_F(OfxInstanceTest, ThePurgeAsksLiveInstancesAndDestroysRenderInstances) {
  Probe p = layProbe("purge", filterPlugin("org.live"));
  // The two further plug-ins are added to the same probe, so all three write into one record and
  // the order between them can be checked.
  for (const char* id : {"org.r1", "org.r2"})
    for (const std::string& l : filterPlugin(id)) p.control(l.c_str());
  jwofx::scanPlugins();
  ASSERT_EQ(jwofx::openLiveInstance("org.live", {}), "");
  std::vector<float> pixels(4, 0.5f);
  // The instance made for a render stays stored after the call, which gives the purge something to
  // destroy.
  ASSERT_EQ(jwofx::hostRenderPlugin("org.r1", pixels.data(), 1, 1, {}), "");
  ASSERT_EQ(jwofx::hostRenderPlugin("org.r2", pixels.data(), 1, 1, {}), "");
  // Marks the end of the record so far, so that scan, creation and render lines are left out of
  // the comparison.
  const size_t before = p.lines().size();
  jwofx::purgeCaches();
  const std::vector<std::string> all = p.lines();
  // The live instance is merely asked to drop its caches and survives. Render instances are
  // destroyed without a purge action, since a later render can make new ones.
  EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
            (std::vector<std::string>{"org.live action OfxActionPurgeCaches",
                                      "org.r1 action OfxActionDestroyInstance",
                                      "org.r2 action OfxActionDestroyInstance"}));
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_NE(jwofx::findLiveInstance("org.live"), nullptr);
  EXPECT_EQ(jwofx::findRenderInstance("org.r1"), nullptr);
  EXPECT_EQ(jwofx::findRenderInstance("org.r2"), nullptr);
}

// Lines of the record added since `from`.
std::vector<std::string> since(const Probe& p, size_t from) {
  // Kept in one local vector so that both iterators below come from the same container.
  const std::vector<std::string> all = p.lines();
  // The start is capped at the size, so a record shorter than expected gives an empty result
  // instead of an iterator past the end.
  return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
}

// A parameter keeps its value in three parallel lists, as doubles, whole numbers and texts. Each
// case checks the answer of setFromAny and all three lists, because a value set through one kind
// can be read through another.
TEST(OfxValues, TheEditorsValuesAreStoredByKind) {
  struct Case {
    const char* what;
    const char* type;
    std::vector<std::pair<const char*, std::vector<std::string>>> lists;
    std::vector<Any> start; // set first (empty: none)
    Any value;
    // The expected result of setFromAny, true when the stored value changed. A caller can use it
    // to decide whether the plug-in has to be told.
    bool changed;
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
  };
  // The whole-number copy of a double is rounded to nearest with ties to even, so 1.5 and 2.5 both
  // give 2, while an Integer parameter cuts 2.9 down to 2. NaN differs from itself and so counts
  // as a change each time. A Choice ignores an unknown text and reports no change, but a StrChoice
  // stores "z", keeps index 1 and reports one. An RGB given two elements changes red and green and
  // leaves blue at 0.3.
  const Case cases[] = {
      {"0.5", kOfxParamTypeDouble, {}, {}, array({Any(0.5)}), true, {0.5}, {0}, {""}},
      {"1.5", kOfxParamTypeDouble, {}, {}, array({Any(1.5)}), true, {1.5}, {2}, {""}},
      {"2.5 rounds to even", kOfxParamTypeDouble, {}, {}, array({Any(2.5)}), true, {2.5}, {2}, {""}},
      {"text as a double", kOfxParamTypeDouble, {}, {}, array({Any("0.125")}), true, {0.125}, {0}, {""}},
      {"NaN always changes", kOfxParamTypeDouble, {}, {Any(NAN)}, array({Any(NAN)}), true, {NAN}, {0}, {""}},
      {"RGB from two elements keeps blue",
       kOfxParamTypeRGB,
       {},
       {Any(0.1), Any(0.2), Any(0.3)},
       array({Any(0.7), Any(0.8)}),
       true,
       {0.7, 0.8, 0.3},
       {1, 1, 0},
       {"", "", ""}},
      {"an integer truncates a double",
       kOfxParamTypeInteger,
       {},
       {},
       array({Any(2.9)}),
       true,
       {2},
       {2},
       {""}},
      {"a Choice by enum text",
       kOfxParamTypeChoice,
       {{kOfxParamPropChoiceEnum, {"a", "b", "c"}}},
       {},
       array({Any("b")}),
       true,
       {1},
       {1},
       {""}},
      {"a Choice text that is no option",
       kOfxParamTypeChoice,
       {{kOfxParamPropChoiceEnum, {"a", "b", "c"}}},
       {Any(1)},
       array({Any("z")}),
       false,
       {1},
       {1},
       {""}},
      {"a Choice by number",
       kOfxParamTypeChoice,
       {{kOfxParamPropChoiceEnum, {"a", "b", "c"}}},
       {},
       array({Any(2)}),
       true,
       {2},
       {2},
       {""}},
      {"a StrChoice by option",
       kOfxParamTypeStrChoice,
       {{kOfxParamPropChoiceOption, {"a", "b"}}},
       {},
       array({Any("b")}),
       true,
       {1},
       {1},
       {"b"}},
      {"a StrChoice text that is no option keeps the index",
       kOfxParamTypeStrChoice,
       {{kOfxParamPropChoiceOption, {"a", "b"}}},
       {Any("b")},
       array({Any("z")}),
       true,
       {1},
       {1},
       {"z"}},
      {"the same value again",
       kOfxParamTypeDouble,
       {},
       {Any(0.5)},
       array({Any(0.5)}),
       false,
       {0.5},
       {0},
       {""}},
      {"not an array", kOfxParamTypeDouble, {}, {}, Any(0.5), false, {0.0}, {0}, {""}},
      {"an empty array", kOfxParamTypeDouble, {}, {}, array({}), false, {0.0}, {0}, {""}},
      {"a group has no value", kOfxParamTypeGroup, {}, {}, array({Any(1)}), false, {0.0}, {0}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = makeParam(c.type, c.lists);
    // The starting value goes in through the same function, so the call under test meets a value
    // stored in the usual way. Its own answer is not of interest.
    if (!c.start.empty()) p->setFromAny(array(c.start));
    EXPECT_EQ(p->setFromAny(c.value), c.changed);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(p->doubles.size(), c.doubles.size());
    for (size_t i = 0; i < c.doubles.size(); ++i) {
      // NaN is not equal to itself, so EXPECT_DOUBLE_EQ would fail even on the right result.
      if (std::isnan(c.doubles[i]))
        EXPECT_TRUE(std::isnan(p->doubles[i]));
      else
        EXPECT_DOUBLE_EQ(p->doubles[i], c.doubles[i]) << i;
    }
    EXPECT_EQ(p->ints, c.ints);
    EXPECT_EQ(p->strings, c.strings);
  }
}

TEST(OfxValues, AppliedValuesAreAnnouncedWhenTheyChangeOrWhenForced) {
  const auto plugins = probePlugins({"plugin org.apply 1 0"});
  auto instance = makeInstance(plugins[0], {{"gain", kOfxParamTypeDouble}, {"other", kOfxParamTypeDouble}});
  Param& gain = *instance->paramSet.find("gain");
  // The default is stored after the instance was made, so it does not affect the current value. It
  // comes into play when a vanished value is reset.
  gain.props.storeDouble(kOfxParamPropDefault, 0, 0.5);
  const ns::Dict one{{"gain", array({Any(1.0)})}};
  // Puts the parameter at the value that the first rows list as both old and new, so they start
  // with nothing to change.
  gain.setFromAny(array({Any(1.0)}));
  struct Case {
    const char* what;
    ns::Dict values;
    ns::Dict previous;
    bool force;
    std::vector<std::string> lines;
    double gainAfter;
  };
  const std::string begin = "org.apply action OfxActionBeginInstanceChanged";
  const std::string told = "org.apply action OfxActionInstanceChanged param=gain reason=OfxChangeUserEdited";
  const std::string end = "org.apply action OfxActionEndInstanceChanged";
  // The rows share one instance and depend on their order: the third resets gain from 1.0 to 0.5,
  // and the fourth needs it there to show that an idle reset is not told. Begin and end are sent
  // as soon as either dictionary holds a usable value, even if nothing changed. With none in
  // either, not even force sends them. The parameter other is never listed and never announced.
  const Case cases[] = {
      {"unchanged, unforced", one, one, false, {begin, end}, 1.0},
      {"unchanged, forced", one, one, true, {begin, told, end}, 1.0},
      {"vanished: reset to the default and told", {}, one, false, {begin, told, end}, 0.5},
      {"vanished while at the default: not told", {}, one, false, {begin, end}, 0.5},
      {"absent from both: nothing runs", {}, {}, true, {}, 0.5},
      {"a plain number is no value", {{"gain", Any(2.0)}}, {}, true, {}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = probe().lines().size();
    jwofx::applyValues(plugins[0], *instance, c.values, c.previous, c.force);
    EXPECT_EQ(since(probe(), before), c.lines);
    EXPECT_EQ(gain.doubles.at(0), c.gainAfter);
  }
}

TEST_F(OfxInstanceTest, AButtonPressUsesTheLiveInstanceOrATemporaryOne) {
  Probe p = layProbe("button", filterPlugin("org.button"));
  jwofx::scanPlugins();
  size_t before = p.lines().size();
  // No live instance exists yet, so the press makes a temporary one and destroys it afterwards.
  // The expected lines are thus the three change actions between a create and a destroy.
  EXPECT_EQ(jwofx::pressButton("reset", "org.button"), "");
  // For a press, the begin and end actions also carry the parameter and the reason. Those sent by
  // applyValues name neither, since they may cover several parameters.
  const std::vector<std::string> pressed = {
      "org.button action OfxActionBeginInstanceChanged param=reset reason=OfxChangeUserEdited",
      "org.button action OfxActionInstanceChanged param=reset reason=OfxChangeUserEdited",
      "org.button action OfxActionEndInstanceChanged param=reset reason=OfxChangeUserEdited"};
  std::vector<std::string> temporary = {"org.button action OfxActionCreateInstance"};
  temporary.insert(temporary.end(), pressed.begin(), pressed.end());
  temporary.push_back("org.button action OfxActionDestroyInstance");
  EXPECT_EQ(since(p, before), temporary);
  ASSERT_EQ(jwofx::openLiveInstance("org.button", {}), "");
  // The mark is taken again after the opening, so the create action of the live instance is not
  // counted as part of the press.
  before = p.lines().size();
  EXPECT_EQ(jwofx::pressButton("reset", "org.button"), "");
  EXPECT_EQ(since(p, before), pressed);
  EXPECT_EQ(jwofx::pressButton("", "org.button"), "invalid arguments");
  EXPECT_EQ(jwofx::pressButton("reset", "org.missing"), "plugin 'org.missing' not found");
  // Names this thread as the main one, so that the thread started below counts as a different one
  // and is turned away.
  ns::registerMainThread();
  std::string offMain;
  // The join ends the thread before offMain is read, so the two threads do not touch the text at
  // the same time.
  std::thread([&] { offMain = jwofx::pressButton("reset", "org.button"); }).join();
  EXPECT_EQ(offMain, "pressButton requires the main thread");
}

TEST_F(OfxInstanceTest, AButtonPressReportsAFailingChangeAndARefusedTemporary) {
  // Creation succeeds here and the change action fails, so the status in the returned text must be
  // the 3 of that action.
  layProbe("buttons", filterPlugin("org.failing", {"on OfxActionInstanceChanged return 3"}));
  Probe p = layProbe("buttons2", filterPlugin("org.refusing", {"on OfxActionCreateInstance return 1"}));
  jwofx::scanPlugins();
  EXPECT_EQ(jwofx::pressButton("go", "org.failing"), "InstanceChanged failed (stat 3)");
  EXPECT_EQ(jwofx::pressButton("go", "org.refusing"), "CreateInstance failed (stat 1)");
  // A refused creation ends the press at once: with no instance, the change action must not be
  // sent.
  EXPECT_TRUE(p.linesWith("OfxActionInstanceChanged").empty());
}

} // namespace ofx_instances_values_test
