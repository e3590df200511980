// SPDX-License-Identifier: GPL-3.0-or-later
// The mask parameter edits on the first layer and its first component (or first component of a
// kind): the parameter table and its clamps, the ordered pairs, inversion, range names, colour
// samples through a fake pixel source, and one spot's numbers.
#include "editor/mask_parameter_edits.h"
#include "editor/mask_pixel_source.h"
#include "editor/new_mask_lists.h"
#include "editor/panels/mask_range_picture.h"
#include "foundation/stand_ins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using namespace pm::editor;
using namespace pm::develop;

// Given as an edit's value it is expected to land as 0 for an amount, an end point and a range
// feather, while for "inv" it counts as a yes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A list whose first layer holds these component objects, and a second layer that must come back
// as written.
std::string listOf(const std::string& components) {
  // The text goes in raw, so several components are passed as objects with commas between them.
  // The first layer starts at amount 100, which is why an edit to 100 is a case without an answer.
  return "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[" + components +
         "]},{\"n\":\"second\",\"on\":1,\"a\":20,\"adj\":{},\"c\":[{\"t\":\"lum\",\"op\":\"add\",\"inv\":0,"
         "\"lo\":10,"
         "\"hi\":90,\"f\":50}]}]}";
}

// Reads an edited list back for the checks. A missing or broken list fails the expectations here
// and then gives a default component, so that the caller's own checks still run instead of
// indexing into an empty vector.
JWMaskComponent first(const std::optional<std::string>& text) {
  const std::vector<JWMaskLayer> layers = text ? parseMaskList(*text) : std::vector<JWMaskLayer>();
  EXPECT_EQ(layers.size(), 2u);
  EXPECT_FALSE(layers.empty() || layers[0].components.empty());
  // EXPECT does not stop the function, so the size is tested again before the second layer is
  // touched.
  if (layers.size() == 2) {
    EXPECT_EQ(layers[1].name, "second");
  }
  return layers.empty() || layers[0].components.empty() ? JWMaskComponent() : layers[0].components[0];
}

// Members left out take the reader's defaults, which the cases below rely on, such as feather 50
// and radii of 0.25 high.
const std::string kRadial = "{\"t\":\"radial\"}";
const std::string kLinear = "{\"t\":\"linear\"}";
// The upper bound already stands at its limit of 100, so raising "lo" past 100 tests the limit
// itself and not the ordering of the pair.
const std::string kLum = "{\"t\":\"lum\",\"lo\":50,\"hi\":100}";
const std::string kDepth = "{\"t\":\"raster\",\"k\":\"depth\",\"near\":20,\"far\":60,\"f\":30}";

// Each case applies one parameter map to a fresh list. No answer means that the edit would leave
// the text as it is, so a caller has nothing to store.
TEST(ApplyMaskParameters, TheTableAndItsClamps) {
  struct Case {
    std::string components;
    MaskParameterMap parameters;
    bool answers;
    // Gets the first component as read back from the written text, along with the list's amount.
    // It is null where no answer is expected.
    std::function<void(const JWMaskComponent&, float amount)> check;
  };
  auto amountOf = [](const std::optional<std::string>& t) { return t ? maskListAmount(*t) : -2.0f; };
  const Case cases[] = {
      {kRadial, {{"a", 250}}, true, [](const JWMaskComponent&, float a) { EXPECT_EQ(a, 200); }},
      {kRadial, {{"a", 100}}, false, nullptr}, // the text would not change
      {kRadial, {{"a", kNaN}}, true, [](const JWMaskComponent&, float a) { EXPECT_EQ(a, 0); }},
      {kRadial,
       {{"rx", 0.001}, {"ry", 9}},
       true,
       [](const JWMaskComponent& c, float) {
         // Both radii lie outside their limits: 0.001 is raised to 0.003 and 9 is lowered to 4.
         EXPECT_EQ(c.rx, 0.003f);
         EXPECT_EQ(c.ry, 4);
       }},
      {kRadial,
       {{"f", 130}, {"x0", 0.1}, {"rg", 3}},
       true,
       [](const JWMaskComponent& c, float) {
         // 130 stops at 100. The same map also names an end point and a colour range, which a
         // radial mask does not take: the range still reads as its default of 50, not 3.
         EXPECT_EQ(c.feather, 100);
         EXPECT_EQ(c.range, 50);
       }},
      {kLinear, {{"f", 30}}, false, nullptr}, // no feather on gradients
      {"{\"t\":\"brush\"}", {{"f", 30}}, false, nullptr},
      {kLinear,
       {{"x0", -5}, {"y0", 0.1}, {"x1", 7}, {"y1", kNaN}, {"rx", 1}},
       true,
       [](const JWMaskComponent& c, float) {
         // End points may lie outside the picture, but from -2 to 3 at most, so -5 and 7 stop
         // there.
         EXPECT_EQ(c.x0, -2);
         EXPECT_EQ(c.y0, 0.1f);
         EXPECT_EQ(c.x1, 3);
         EXPECT_EQ(c.y1, 0);
         // The 1 given for "rx" does not reach a gradient, so the default radius reads back.
         EXPECT_EQ(c.rx, 0.25f);
       }},
      {"{\"t\":\"poly\"}",
       {{"o", -150}, {"f", 5}},
       true,
       [](const JWMaskComponent& c, float) {
         EXPECT_EQ(c.offset, -100);
         EXPECT_EQ(c.feather, 5);
       }},
      {"{\"t\":\"color\"}",
       {{"rg", 101}},
       true,
       [](const JWMaskComponent& c, float) { EXPECT_EQ(c.range, 100); }},
      {kLum,
       {{"lo", 120}},
       true,
       [](const JWMaskComponent& c, float) {
         // 120 is first cut to 100, which the upper bound of 100 then allows.
         EXPECT_EQ(c.lo, 100);
         EXPECT_EQ(c.hi, 100);
       }},
      {kLum,
       {{"hi", 20}},
       true,
       [](const JWMaskComponent& c, float) {
         // The bound being edited gives way, not its partner: 20 lies below the stored low of 50,
         // so the high stops at 50 and the low stays.
         EXPECT_EQ(c.lo, 50);
         EXPECT_EQ(c.hi, 50);
       }},
      {kLum,
       {{"lo", 80}, {"hi", 30}},
       true,
       [](const JWMaskComponent& c, float) {
         // With both given, the low one is settled first: 80 fits under the stored 100, then 30 is
         // raised to 80. Taking the high one first would end with 50 and 50.
         EXPECT_EQ(c.lo, 80);
         EXPECT_EQ(c.hi, 80);
       }},
      {kLum,
       {{"lo", 10}, {"hi", 40}},
       true,
       [](const JWMaskComponent& c, float) {
         // The new high of 40 is held against the new low of 10. Against the stored low of 50 it
         // would have been raised to 50.
         EXPECT_EQ(c.lo, 10);
         EXPECT_EQ(c.hi, 40);
       }},
      {kDepth,
       {{"near", 70}},
       true,
       [](const JWMaskComponent& c, float) {
         // 70 would pass the far limit, so near stops at 60 and far does not move.
         EXPECT_EQ(c.nearLimit, 60);
         EXPECT_EQ(c.farLimit, 60);
       }},
      {kDepth,
       {{"far", 10}, {"f", 40}},
       true,
       [](const JWMaskComponent& c, float) {
         // Far stops at the stored near of 20, and the feather in the same map is still applied.
         EXPECT_EQ(c.farLimit, 20);
         EXPECT_EQ(c.feather, 40);
       }},
      {"{\"t\":\"raster\",\"k\":\"sky\",\"near\":20}",
       {{"near", 5}},
       false,
       nullptr},                                                         // not a depth component
      {kRadial, {{"kind", 4}, {"depth", 1}, {"zz", 3}}, false, nullptr}, // read only, unknown
      {kRadial, {}, false, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = applyMaskParameters(listOf(c.components), c.parameters);
    EXPECT_EQ(bool(out), c.answers) << c.components << " " << c.parameters.begin()->first;
    if (out && c.check) {
      // The check functions do not know their case, so the trace adds the component's text to
      // whatever fails inside them.
      SCOPED_TRACE(c.components);
      c.check(first(out), amountOf(out));
    }
  }
  // Neither an empty text nor a list without layers has a first layer to edit, so there is no
  // answer.
  EXPECT_FALSE(applyMaskParameters("", {{"a", 50}}));
  EXPECT_FALSE(applyMaskParameters("{\"m\":[]}", {{"a", 50}}));
  // A layer without components still takes its amount.
  EXPECT_EQ(maskListAmount(*applyMaskParameters("{\"m\":[{}]}", {{"a", 50}, {"f", 3}})), 50);
}

TEST(ApplyMaskParameters, InversionFlipsTheOtherComponentsOnce) {
  // Inverting a combination means inverting its first part and swapping add and subtract in the
  // rest: the opposite of (radial + brush) - linear is (not radial) - brush + linear.
  const std::string three = listOf("{\"t\":\"radial\"},{\"t\":\"brush\"},{\"t\":\"linear\",\"op\":\"sub\"}");
  const std::optional<std::string> once = applyMaskParameters(three, {{"inv", 1}});
  ASSERT_TRUE(once);
  const std::vector<JWMaskLayer> layers = parseMaskList(*once);
  // The indices below need three components, so a wrong count ends the test here.
  ASSERT_EQ(layers[0].components.size(), 3u);
  EXPECT_TRUE(layers[0].components[0].invert);
  EXPECT_FALSE(layers[0].components[0].subtract);
  EXPECT_TRUE(layers[0].components[1].subtract);
  EXPECT_FALSE(layers[0].components[2].subtract);
  EXPECT_FALSE(layers[1].components[0].invert); // the second layer is left alone
  // Asking for the state the mask already has must change nothing. Flipping on each request would
  // swap the other operations back while the first component stays inverted.
  EXPECT_FALSE(applyMaskParameters(*once, {{"inv", 1}}));
  EXPECT_FALSE(applyMaskParameters(*once, {{"inv", kNaN}})); // not a number counts as inverted
  // An edit writes the whole list in the writer's form, so the way back is compared with the
  // starting list after a pass through the writer, not with its raw text.
  EXPECT_EQ(applyMaskParameters(*once, {{"inv", 0}}), writeMaskList(parseMaskList(three)));
}

// The edit as a list read whole gives it: an edit of another list first takes the place of the
// list the previous step wrote, so the next edit reads its text again.
std::optional<std::string> editReadWhole(const std::string& text, const MaskParameterMap& parameters) {
  // The amount of 3 differs from the 100 in listOf, so this edit does write a list. Its answer is
  // not needed.
  applyMaskParameters(listOf(kRadial), {{"a", 3}});
  return applyMaskParameters(text, parameters);
}

TEST(ApplyMaskParameters, StepsOnTheListTheStepBeforeWroteMatchTheListReadWhole) {
  // Brushes with more decimals than the writer keeps, odd members and spacing, numbers past 128
  // (where a float holds fewer than five decimals) and a brush in the second layer.
  const std::string brush =
      "{\"t\":\"brush\",\"inv\":false,\"s\":[{\"r\":0.0312345678,\"f\":77.777777,\"fl\":99.999999,"
      "\"p\":[0.1234567,0.7654321,1.0000049,-0.3333333,2.9999999,0.5]},{\"r\":0.02,\"e\":1,\"p\":[0.5,0.5]}]"
      "}";
  // Closes the list with a second layer that the steps do not edit, yet whose long decimals and
  // brush have to come out the same on both routes.
  const std::string tail =
      ",{\"n\":\"far\",\"on\":0,\"a\":150.123457,\"adj\":{\"hue\":170.987654,\"exp\":1.2345678},\"c\":[" +
      brush + ",{\"t\":\"radial\",\"ang\":200.123457,\"rx\":0.3333333}]}]}";
  // The unknown member "x" and the loose spacing make the text differ from what the writer would
  // produce, so the first step starts from a foreign form.
  auto list = [&](const std::string& first) {
    return "{ \"v\" : 1, \"x\": [1,2], \"m\": [{\"n\":\"first\",\"a\":140.555555,\"c\":[" + first + "]}" +
           tail;
  };
  struct Case {
    std::string text;
    std::vector<MaskParameterMap> steps;
  };
  // The chain includes steps without effect: 150.5 comes twice in a row, and a feather means
  // nothing to the brush that stands first. The steps after them must still match.
  const std::vector<MaskParameterMap> mixed = {{{"a", 150}}, {{"a", 150.5}},      {{"a", 150.5}},
                                               {{"inv", 1}}, {{"a", 199.999999}}, {{"f", 30}},
                                               {{"inv", 0}}, {{"a", -4}}};
  // The brushes stand on both sides of a luminance range, so inversion flips the operation of a
  // brush as well as that of a component without strokes.
  const std::string several = list(brush + ",{\"t\":\"lum\",\"lo\":20.1234567,\"hi\":80}," + brush);
  const std::vector<Case> cases = {
      {several, mixed},
      {writeMaskList(parseMaskList(several)), mixed}, // already as the writer writes it
      {list("{\"t\":\"radial\",\"rx\":0.1234567,\"ang\":300.654321}," + brush),
       {{{"rx", 0.5}},
        {{"a", 80}},
        {{"rx", 0.5}, {"ry", 0.25}, {"f", 10.000001}},
        {{"inv", 1}},
        {{"f", 10}}}},
      {list("{\"t\":\"lum\",\"lo\":40,\"hi\":60}," + brush),
       {{{"lo", 70}}, {{"hi", 50}}, {{"lo", 10}, {"hi", 90}}, {{"a", 129.999999}}}},
      {list(brush), {{{"a", 0}}, {{"inv", 1}}, {{"inv", 1}}, {{"a", 0}}, {{"f", 50}}}},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    std::string current = cases[n].text;
    for (size_t i = 0; i < cases[n].steps.size(); ++i) {
      // This has to run before editReadWhole, which pushes out the list kept from the step before.
      // The other way round, both answers would come from whole reads and the comparison would
      // show nothing.
      const std::optional<std::string> inPlace = applyMaskParameters(current, cases[n].steps[i]);
      const std::optional<std::string> whole = editReadWhole(current, cases[n].steps[i]);
      // Two missing answers count as equal too, so this also checks that both routes agree on when
      // nothing changes.
      ASSERT_EQ(inPlace, whole) << "case " << n << " step " << i;
      if (inPlace) current = *inPlace;
      // The text written reads back to what the reader makes of it everywhere.
      EXPECT_EQ(writeMaskList(parseMaskList(current)).size(), current.size())
          << "case " << n << " step " << i;
    }
    // Makes sure that the chain had an effect, as steps that all did nothing would pass every
    // comparison above.
    EXPECT_NE(current, cases[n].text) << n;
    // Reading the list the last step wrote gives what reading it whole gives.
    const std::vector<JWMaskLayer> afterSteps = parseMaskList(current);
    // The same text was read just before this edit and is read again after it, once with the list
    // of the last step still kept and once without it.
    applyMaskParameters(listOf(kRadial), {{"a", 3}});
    const std::vector<JWMaskLayer> readWhole = parseMaskList(current);
    ASSERT_EQ(afterSteps.size(), readWhole.size()) << n;
    EXPECT_EQ(writeMaskList(afterSteps), writeMaskList(readWhole)) << n;
    // The writer rounds, so two lists can give the same text and still differ in their numbers.
    // The fields are therefore compared exactly as well.
    for (size_t l = 0; l < readWhole.size(); ++l) {
      ASSERT_EQ(afterSteps[l].components.size(), readWhole[l].components.size()) << n;
      EXPECT_EQ(afterSteps[l].amount, readWhole[l].amount) << n;
      for (size_t i = 0; i < readWhole[l].components.size(); ++i) {
        const JWMaskComponent &a = afterSteps[l].components[i], &b = readWhole[l].components[i];
        EXPECT_EQ(a.feather, b.feather) << n;
        EXPECT_EQ(a.lo, b.lo) << n;
        ASSERT_EQ(a.strokes.size(), b.strokes.size()) << n;
        for (size_t k = 0; k < b.strokes.size(); ++k) {
          EXPECT_EQ(a.strokes[k].points, b.strokes[k].points) << n;
          EXPECT_EQ(a.strokes[k].radius, b.strokes[k].radius) << n;
          EXPECT_EQ(a.strokes[k].feather, b.strokes[k].feather) << n;
        }
      }
    }
  }
}

// The mask tool's copy of a list as the overlay and the commit write it: after each step of a chain
// (a slider edit the host makes, which the tool reads again, or a change to the tool's own copy) the
// copy written over the list it was read from is the whole-list writer's text byte for byte.
TEST(WriteMaskListOver, TheToolsCopyWritesAsTheWholeList) {
  // The fifth coordinate is exactly 0, so that a later step can turn it into -0, which compares as
  // equal although its bits differ.
  const std::string brush =
      "{\"t\":\"brush\",\"s\":[{\"r\":0.0312345678,\"f\":77.777777,\"fl\":99.999999,"
      "\"p\":[0.1234567,0.7654321,1.0000049,-0.3333333,0,0.5]},{\"r\":0.02,\"e\":1,\"p\":[0.5,0.5]}]}";
  const std::string second =
      "{\"t\":\"brush\",\"op\":\"sub\",\"s\":[{\"r\":0.05,\"p\":[0.25,0.75,0.3,0.7]}]}";
  const std::string text = "{\"v\":1,\"m\":[{\"n\":\"first\",\"on\":0,\"a\":140.555555,\"c\":[" + brush +
                           ",{\"t\":\"radial\",\"rx\":0.1234567}," + second +
                           "]},{\"n\":\"far\",\"a\":20,\"adj\":{\"exp\":1.2345678},\"c\":[" + brush + "]}]}";
  using Edit = std::function<void(std::vector<JWMaskLayer>&)>;
  // Hands out a reference into the tool's copy, so the steps can change it in place. The component
  // named must be a brush with at least one stroke.
  auto stroke = [](std::vector<JWMaskLayer>& l, size_t layer, size_t c) -> JWMaskStroke& {
    return l[layer].components[c].strokes[0];
  };
  struct Step {
    MaskParameterMap host; // a slider step, when not empty
    // Has to be set whenever the host map is empty, because calling an empty std::function throws.
    Edit tool;             // else a change to the copy
  };
  // Slider steps and tool changes take turns. The amounts keep changing so that most slider steps
  // write a new list for the copy to be read from.
  const std::vector<Step> steps = {
      {{{"a", 150}}, {}},
      {{}, [](auto& l) { l[0].on = false; }},
      {{{"a", 150.5}}, {}},
      {{}, [&](auto& l) { stroke(l, 0, 0).radius += 0.001f; }},
      {{{"inv", 1}}, {}}, // flips the other components' operation
      {{}, [&](auto& l) { stroke(l, 0, 0).feather = 10; }},
      {{{"a", 80}}, {}},
      {{}, [&](auto& l) { stroke(l, 0, 2).flow = 50; }},
      {{{"f", 30}}, {}},
      {{}, [&](auto& l) { stroke(l, 1, 0).erase = !stroke(l, 1, 0).erase; }},
      {{{"a", 81}}, {}},
      {{}, [&](auto& l) { stroke(l, 0, 0).points[3] = 0.25f; }},
      {{{"a", 82}}, {}},
      {{},
       [&](auto& l) {
         // Adds one point as an x and a y, taking the stroke from six numbers to eight with the
         // earlier ones untouched.
         stroke(l, 0, 0).points.insert(stroke(l, 0, 0).points.end(), {0.6f, 0.4f});
       }},
      {{{"a", 83}}, {}},
      {{}, [&](auto& l) { l[0].components[0].strokes.push_back(stroke(l, 0, 2)); }}, // painting goes on
      {{{"a", 83.5}}, {}},
      {{}, [](auto& l) { l[0].components[0].strokes.back().points.push_back(0.75f); }},
      {{{"a", 83.75}}, {}},
      {{}, [](auto& l) { l[0].components[0].strokes.pop_back(); }},
      {{{"a", 83.875}}, {}},
      {{},
       [](auto& l) {
         // The new stroke repeats the points of the last one and can differ from it just in its
         // erase flag, so a stroke cannot be recognised by its points alone.
         l[1].components[0].strokes.push_back(l[1].components[0].strokes.back());
         l[1].components[0].strokes.back().erase = false;
       }},
      {{{"a", 84}}, {}},
      {{}, [&](auto& l) { l[0].components[2].strokes.clear(); }},
      {{{"a", 85}}, {}},
      {{}, [](auto& l) { l[0].components[2].subtract = !l[0].components[2].subtract; }},
      {{{"a", 86}}, {}},
      {{}, [](auto& l) { l[1].components[0].invert = true; }},
      {{{"a", 87}}, {}},
      {{}, [&](auto& l) { stroke(l, 0, 0).points[4] = -0.0f; }}, // equal to 0, written as 0
      {{{"a", 88}}, {}},
      {{}, [&](auto& l) { stroke(l, 0, 0).points[0] = std::numeric_limits<float>::quiet_NaN(); }},
      {{{"a", 89}}, {}},
      {{}, [](auto& l) { std::swap(l[0].components[0], l[0].components[2]); }}, // brushes change places
      {{{"a", 90}}, {}},
      {{}, [](auto& l) { l[0].components[0].kind = kMaskRadial; }},
      {{{"a", 91}}, {}},
      {{}, [](auto& l) { l[0].components.erase(l[0].components.begin()); }},
      {{{"a", 92}}, {}},
      {{}, [](auto& l) { l.push_back(l[1]); }},
      {{{"a", 93}}, {}},
      {{}, [](auto& l) { l.erase(l.begin() + 1); }},
      {{{"a", 94}}, {}},
      {{}, [](auto& l) { l.clear(); }},
  };
  // A list of odd form and decimals past the writer's, and the same as the writer writes it.
  for (const std::string& start : {text, writeMaskList(parseMaskList(text))}) {
    std::string host = start;
    std::vector<JWMaskLayer> copy;
    // Stays held after a slider step, so the tool change that follows is written over the same
    // list its copy was read from.
    std::shared_ptr<const KeptMaskList> source;
    size_t overSource = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (!steps[i].host.empty()) {
        // A step without effect, such as the feather on a brush, gives no answer and the host
        // keeps its text.
        if (const auto edited = applyMaskParameters(host, steps[i].host)) host = *edited;
        // Reading again drops the tool change made before, which was not written into the host.
        // The changes therefore do not pile up: each is tried by itself on the slider's latest
        // list.
        ASSERT_TRUE(readMaskListWithSource(host, copy, source)) << i;
        ASSERT_FALSE(copy.empty()) << i;
        // The text has the first layer switched off, so the copy differs from its source even
        // before the tool changes anything.
        copy.front().on = true; // as the tool does
      } else {
        steps[i].tool(copy);
      }
      overSource += source != nullptr;
      // The plain writer, which knows nothing of the source, gives the text to be matched.
      EXPECT_EQ(writeMaskListOver(copy, source.get()), writeMaskList(copy)) << "step " << i;
    }
    // Every list a slider step wrote, the first included, was read with its source.
    EXPECT_EQ(overSource, steps.size()) << start;
  }
}

TEST(WriteMaskListOver, WithoutTheKeptListTheCopyIsReadWhole) {
  const std::string brush = "{\"t\":\"brush\",\"s\":[{\"r\":0.03,\"p\":[0.1,0.7]}]}";
  // 50 differs from the amount of 100 in listOf, so the edit has to write a list that can then be
  // kept.
  const std::optional<std::string> stepped = applyMaskParameters(listOf(brush), {{"a", 50}});
  ASSERT_TRUE(stepped);
  std::vector<JWMaskLayer> layers;
  std::shared_ptr<const KeptMaskList> source;
  ASSERT_TRUE(readMaskListWithSource(*stepped, layers, source));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->text, *stepped);
  // The copy is its own: another step edits the kept list in place and leaves it as it was.
  ASSERT_TRUE(applyMaskParameters(*stepped, {{"a", 60}}));
  // The step to 60 must not reach the source that is still held here, or the copy would be written
  // over a list it was not read from.
  EXPECT_EQ(source->text, *stepped);
  EXPECT_EQ(writeMaskListOver(layers, source.get()), *stepped);
  // A text other than the kept list's, or none, reads without a source.
  for (const std::string& other : {listOf(brush), *stepped, std::string("{\"m\":")}) {
    // The three texts are one that no edit wrote, one that the step to 60 has replaced, and one
    // that breaks off and does not read at all.
    const bool reads = readMaskListWithSource(other, layers, source);
    EXPECT_EQ(reads, other != "{\"m\":") << other;
    // The source still held from above has to be cleared, in the failing case too, or a caller
    // would pair the new layers with an old list.
    EXPECT_FALSE(source) << other;
  }
}

TEST(MaskParameters, WhatEachKindShows) {
  struct Case {
    std::string component;
    // The maps are compared whole, so a parameter too many fails just as a missing one does.
    MaskParameterMap want;
  };
  // Members not in the text show the reader's defaults, which depend on the kind: the feather is
  // 50 for a radial mask but 10 for a raster or a polygon. The 0.6 is widened from float because
  // the double 0.6 is a slightly different number.
  const Case cases[] = {
      {"{\"t\":\"radial\",\"inv\":1,\"rx\":0.5}",
       {{"kind", 0}, {"a", 100}, {"inv", 1}, {"f", 50}, {"rx", 0.5}, {"ry", 0.25}}},
      {"{\"t\":\"linear\",\"x1\":0.75}",
       {{"kind", 1}, {"a", 100}, {"inv", 0}, {"x0", 0.5}, {"y0", 0.25}, {"x1", 0.75}, {"y1", double(0.6f)}}},
      {"{\"t\":\"brush\"}", {{"kind", 2}, {"a", 100}, {"inv", 0}}},
      {"{\"t\":\"raster\",\"k\":\"sky\"}", {{"kind", 3}, {"a", 100}, {"inv", 0}, {"f", 10}, {"depth", 0}}},
      {kDepth, {{"kind", 3}, {"a", 100}, {"inv", 0}, {"f", 30}, {"depth", 1}, {"near", 20}, {"far", 60}}},
      {"{\"t\":\"color\",\"rg\":12.5}", {{"kind", 4}, {"a", 100}, {"inv", 0}, {"f", 50}, {"rg", 12.5}}},
      {kLum, {{"kind", 5}, {"a", 100}, {"inv", 0}, {"f", 50}, {"lo", 50}, {"hi", 100}}},
      {"{\"t\":\"poly\",\"o\":-3}", {{"kind", 6}, {"a", 100}, {"inv", 0}, {"f", 10}, {"o", -3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(maskParameters(listOf(c.component)), c.want) << c.component;
  EXPECT_TRUE(maskParameters("").empty());
  // A layer without components shows nothing at all, not even its amount, although an edit of the
  // amount works on it.
  EXPECT_TRUE(maskParameters("{\"m\":[{}]}").empty());
  // A component without a type reads as kind 0, the same as a radial one. The luminance component
  // of the second layer is not in the result.
  EXPECT_EQ(maskComponentKinds(listOf("{\"t\":\"poly\"},{\"t\":\"raster\"},{}")),
            (std::vector<int64_t>{6, 3, 0}));
  EXPECT_TRUE(maskComponentKinds("{\"m\":[]}").empty());
  EXPECT_TRUE(maskComponentKinds("{\"m\":[{}]}").empty());
}

TEST(MaskRangeValues, TargetsTheFirstComponentOfItsKind) {
  ASSERT_EQ(kMaskRangeNames.size(), 8u);
  EXPECT_STREQ(kMaskRangeNames[2].title, "Range Low");
  EXPECT_STREQ(kMaskRangeNames[7].name, "df");
  const std::string mixed =
      listOf("{\"t\":\"radial\"}," + kDepth +
             ",{\"t\":\"color\",\"rg\":30,\"f\":20},{\"t\":\"lum\",\"lo\":10,\"hi\":70,\"f\":5},"
             "{\"t\":\"color\",\"rg\":90}");
  const std::pair<const char*, double> values[] = {{"rg", 30},  {"cf", 20}, {"lo", 10},
                                                   {"hi", 70},  {"lf", 5},  {"near", 20},
                                                   {"far", 60}, {"df", 30}, {"other", 30}};
  // The colour names find the first colour component with its range of 30, not the later one with
  // 90. A name that is not known reads the depth feather.
  for (const auto& [name, value] : values) EXPECT_EQ(maskRangeValue(name, mixed), value) << name;
  // A raster counts for the depth names just when its kind is depth, so a subject mask has no near
  // limit, and -1 says so.
  EXPECT_EQ(maskRangeValue("near", listOf("{\"t\":\"raster\",\"k\":\"subject\"}")), -1);
  EXPECT_EQ(maskRangeValue("rg", ""), -1);

  struct Case {
    const char* name;
    double value;
    // Kept apart from the name written to, because an unknown name such as "zz" sets the depth
    // feather and has to be read back there.
    const char* readBack;
    double want;
  };
  const Case cases[] = {
      {"far", 10, "far", 20}, {"near", 70, "near", 60}, {"near", -5, "near", 0}, {"df", 55, "df", 55},
      {"lo", 90, "lo", 70},   {"hi", 5, "hi", 10},      {"rg", 150, "rg", 100},  {"cf", 12, "cf", 12},
      {"lf", kNaN, "lf", 0},  {"zz", 44, "df", 44},     {"rg", 30, "rg", 30}, // answered even without change
  };
  for (const Case& c : cases) {
    // Each edit starts again from the mixed list, so the bounds that clamp it are the stored ones:
    // far 10 meets near 20, and low 90 meets high 70.
    const std::optional<std::string> out = setMaskRangeValue(mixed, c.name, c.value);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(maskRangeValue(c.readBack, *out), c.want) << c.name << " " << c.value;
    // An edit of another value must leave the colour range alone, even "cf", which changes the
    // same component.
    if (std::string(c.name) != "rg") {
      EXPECT_EQ(maskRangeValue("rg", *out), 30) << c.name;
    }
  }
  // Without a component of the right kind there is nothing to set, and none is added.
  EXPECT_FALSE(setMaskRangeValue(listOf(kRadial), "rg", 10));
  EXPECT_FALSE(setMaskRangeValue(listOf(kRadial), "near", 10));
  EXPECT_FALSE(setMaskRangeValue("", "lo", 10));
}

// A pixel source that answers a fixed colour, counting its calls.
struct FakePixelSource {
  int calls = 0;
  FakePixelSource() {
    // The sampler holds a pointer to this object, so it must not outlive it. The destructor
    // therefore puts an empty one in its place.
    pme::setMaskColorSampler([this](float x, float y, float out[3]) {
      ++calls;
      // The colour repeats the position asked for, so the stored numbers also show which point was
      // sampled: (0.25, 0.75) gives 0.25, 0.75, 7 and then the position again.
      out[0] = x;
      out[1] = y;
      out[2] = 7;
      return true;
    });
  }
  ~FakePixelSource() { pme::setMaskColorSampler({}); }
};

std::vector<float> samplesOf(const std::optional<std::string>& text) {
  // The single -1 matches none of the sample lists wanted below, so a missing answer fails the
  // comparison without being dereferenced.
  return text ? first(text).samples : std::vector<float>{-1};
}

TEST(MaskColorSamples, AddReplaceAndRemove) {
  // A sample takes five numbers, three for the colour and two for the position. This list holds
  // five samples, as many as a component keeps.
  const std::string five = listOf(
      "{\"t\":\"color\",\"sm\":[1,1,1,0.1,0.1,2,2,2,0.2,0.2,3,3,3,0.3,0.3,4,4,4,0.4,0.4,5,5,5,0.5,0.5]}");
  const std::string two = listOf("{\"t\":\"radial\"},{\"t\":\"color\",\"sm\":[1,1,1,0.1,0.1,2,2,2,0.2,0.2]}");

  // Without a range picture nothing is sampled; the sampler is built, so no stand-in speaks.
  pm::standin::forgetAnnouncedForTesting();
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
  EXPECT_FALSE(addMaskColorSample(five, 0.5f, 0.5f, true));
  EXPECT_FALSE(addMaskColorSample(five, 0.5f, 0.5f, true));
  const auto announced = pm::standin::announced();
  EXPECT_EQ(std::count(announced.begin(), announced.end(), "pme::sampleMaskColor"), 0);

  // Made after the part without a picture, as its constructor replaces the sampler that part
  // relies on.
  FakePixelSource source;
  // The list is full, so the oldest sample, the one of 1s, makes room and the new one goes to the
  // end.
  EXPECT_EQ(samplesOf(addMaskColorSample(five, 0.25f, 0.75f, true)),
            (std::vector<float>{2,    2,    2, 0.2f, 0.2f, 3,    3,    3,     0.3f,  0.3f, 4,     4,    4,
                                0.4f, 0.4f, 5, 5,    5,    0.5f, 0.5f, 0.25f, 0.75f, 7,    0.25f, 0.75f}));
  // With false, the new sample takes the place of all five.
  EXPECT_EQ(samplesOf(addMaskColorSample(five, 0.25f, 0.75f, false)),
            (std::vector<float>{0.25f, 0.75f, 7, 0.25f, 0.75f}));
  // The first colour component of the first layer, wherever it stands.
  const std::vector<JWMaskLayer> added = parseMaskList(*addMaskColorSample(two, 0.5f, 0.5f, true));
  // Two stored samples and the new one make 3 × 5 numbers.
  EXPECT_EQ(added[0].components[1].samples.size(), 15u);
  EXPECT_FALSE(addMaskColorSample(listOf(kRadial), 0.5f, 0.5f, true));
  EXPECT_FALSE(addMaskColorSample("", 0.5f, 0.5f, true));
  // Three calls for five attempts: the list without a colour component and the empty text are
  // turned down before any pixel is asked for.
  EXPECT_EQ(source.calls, 3);

  const std::vector<JWMaskLayer> removed = parseMaskList(*removeMaskColorSample(two, 0));
  // The index counts samples, not numbers, so 0 takes away the first five floats together.
  EXPECT_EQ(removed[0].components[1].samples, (std::vector<float>{2, 2, 2, 0.2f, 0.2f}));
  EXPECT_EQ(parseMaskList(*removeMaskColorSample(two, 1))[0].components[1].samples,
            (std::vector<float>{1, 1, 1, 0.1f, 0.1f}));
  // Indices at or past the sample count, however large, answer nothing (5 × index + 5 would wrap).
  for (const int64_t index : {int64_t(2), int64_t(-1), int64_t(0x3333333333333333), INT64_MAX, INT64_MIN})
    EXPECT_FALSE(removeMaskColorSample(two, index)) << index;
  EXPECT_FALSE(removeMaskColorSample(listOf(kRadial), 0));
}

TEST(SpotParameters, OneSpotsNumbers) {
  const std::string spots =
      "[{\"m\":\"clone\",\"p\":[0.5,0.5],\"s\":0.1,\"f\":20,\"o\":80},{\"p\":[0.2,0.2]}]";
  // The size compares equal to the double 0.1, with no widening from float as the mask coordinates
  // need.
  EXPECT_EQ(spotParameters(0, spots),
            (MaskParameterMap{{"mode", 2}, {"size", 0.1}, {"feather", 20}, {"opacity", 80}}));
  // The second spot gives just its position, so these are the defaults, with mode 0 where no mode
  // is named.
  EXPECT_EQ(spotParameters(1, spots),
            (MaskParameterMap{{"mode", 0}, {"size", 0.02}, {"feather", 50}, {"opacity", 100}}));
  EXPECT_TRUE(spotParameters(2, spots).empty()); // the number of spots
  EXPECT_TRUE(spotParameters(-1, spots).empty());
  // A text that does not read gives an empty map, the same answer as an index outside the list.
  EXPECT_TRUE(spotParameters(0, "{").empty());
}

} // namespace
