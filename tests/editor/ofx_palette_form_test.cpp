// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette's form: each parameter type's row with its range, decimals, label and id,
// sections and folding (kept per plug-in), the selected choice, integer rounding, choices,
// push buttons and the typed slider values.
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/ofx_palette_support.h"

namespace ofx_palette_form_cases {

using namespace ofx_palette_test;

// One parameter can give several rows or none, so controlRow appends to a list. Starting with an
// empty one isolates the rows of this parameter.
std::vector<FormItem> rowsOf(const State& s, const ns::Dict& d) {
  std::vector<FormItem> rows;
  controlRow(s, d, rows);
  return rows;
}

TEST(OfxPaletteForm, SliderRangesDecimalsLabelsAndIds) {
  // One range and one number of decimals per case, because the components of a parameter share
  // them.
  struct Case {
    const char* what;
    ns::Dict descriptor;
    std::vector<Any> value; // empty: none stored
    std::vector<std::string> labels, ids;
    double min, max;
    int decimals;
  };
  const Any none;
  // Without both limits the range follows the value: 0.3 gives 0 to 1, 5 gives 0 to 10, and -3
  // gives -6 to 6, as a negative value makes the range symmetric. Integers get 0 to 1000, or -1000
  // to 1000 below zero. One limit alone is not used, which is why the RGBA case with a max of 255
  // still ends at 1. Decimals of doubles shrink as the span grows: 3 at a span of 10, 2 at 12 and
  // at 1000, 1 at 2000.
  const std::vector<Case> cases = {
      {"double without a range, 0.3",
       param("d", "OfxParamTypeDouble", list({0.0}), {{"label", Any("Mix")}}),
       {Any(0.3)},
       {"Mix"},
       {"d#0"},
       0,
       1,
       3},
      {"double without a range, 5",
       param("d", "OfxParamTypeDouble", list({0.0})),
       {Any(5.0)},
       {"d"},
       {"d#0"},
       0,
       10,
       3},
      {"integer without a range, 0",
       param("i", "OfxParamTypeInteger", list({0})),
       {Any(int64_t(0))},
       {"i"},
       {"i#0"},
       0,
       1000,
       0},
      {"integer without a range, -20",
       param("i", "OfxParamTypeInteger", list({0})),
       {Any(-20.0)},
       {"i"},
       {"i#0"},
       -1000,
       1000,
       0},
      {"double below zero, -3",
       param("d", "OfxParamTypeDouble", list({0.0})),
       {Any(-3.0)},
       {"d"},
       {"d#0"},
       -6,
       6,
       2},
      {"double [0, 2000]",
       param("d", "OfxParamTypeDouble", list({0.0}), {{"min", list({0.0})}, {"max", list({2000.0})}}),
       {},
       {"d"},
       {"d#0"},
       0,
       2000,
       1},
      {"double [0, 1000]",
       param("d", "OfxParamTypeDouble", list({0.0}), {{"min", list({0.0})}, {"max", list({1000.0})}}),
       {},
       {"d"},
       {"d#0"},
       0,
       1000,
       2},
      {"a range of ±1e9",
       param("d", "OfxParamTypeDouble", list({0.0}), {{"min", list({-1e9})}, {"max", list({1e9})}}),
       {},
       {"d"},
       {"d#0"},
       -1000000,
       1000000,
       1},
      {"an empty max array takes the derived range",
       param("d", "OfxParamTypeDouble", list({0.0}),
             {{"min", list({2.0})}, {"max", Any(std::vector<Any>{})}}),
       {Any(0.25)},
       {"d"},
       {"d#0"},
       0,
       1,
       3},
      {"3D",
       param("p", "OfxParamTypeDouble3D", list({0.0, 0.0, 0.0}), {{"label", Any("Pos")}}),
       {},
       {"Pos X", "Pos Y", "Pos Z"},
       {"p#0", "p#1", "p#2"},
       0,
       1,
       3},
      {"integer 2D",
       param("p", "OfxParamTypeInteger2D", list({0, 0})),
       {},
       {"p X", "p Y"},
       {"p#0", "p#1"},
       0,
       1000,
       0},
      {"RGBA",
       param("c", "OfxParamTypeRGBA", list({0.0, 0.0, 0.0, 1.0}), {{"max", list({255.0})}}),
       {},
       {"c R", "c G", "c B", "c A"},
       {"c#0", "c#1", "c#2", "c#3"},
       0,
       1,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State s;
    const std::string name = c.descriptor.get("name").stringValue();
    s.descriptors = {c.descriptor};
    s.defaults[name] = c.descriptor.get("default").arrayValue();
    // The values start as the defaults, and the next line replaces them where the case stores its
    // own. The derived range therefore comes from the default when nothing is stored.
    s.values = s.defaults;
    if (!c.value.empty()) s.values[name] = c.value;
    const std::vector<FormItem> rows = rowsOf(s, c.descriptor);
    // Must stop the test on a mismatch, since the loop indexes the labels and ids by row.
    ASSERT_EQ(rows.size(), c.labels.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].kind, FormItem::Kind::slider);
      EXPECT_EQ(rows[i].label, c.labels[i]);
      EXPECT_EQ(rows[i].id, c.ids[i]);
      EXPECT_DOUBLE_EQ(rows[i].minimum, c.min);
      EXPECT_DOUBLE_EQ(rows[i].maximum, c.max);
      EXPECT_EQ(rows[i].decimals, c.decimals);
      // A numeric default is carried by the row, so that the slider can be reset to it.
      ASSERT_TRUE(rows[i].defaultValue);
    }
  }
  // A value beyond the range is shown at its end; a default that is no number gives no reset.
  State s;
  const ns::Dict d =
      param("d", "OfxParamTypeDouble", list({Any("x")}), {{"min", list({0.0})}, {"max", list({2.0})}});
  s.descriptors = {d};
  s.values["d"] = {Any(9.0)};
  const std::vector<FormItem> rows = rowsOf(s, d);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].value, 2.0);
  EXPECT_FALSE(rows[0].defaultValue);
}

TEST(OfxPaletteForm, OtherRowTypes) {
  State s;
  // Eight parameters give six rows: the parametric curve and the group have no row of their own.
  const std::vector<ns::Dict> ds = {
      param("flag", "OfxParamTypeBoolean", list({1}), {{"enabled", Any(0)}}),
      param("pick", "OfxParamTypeChoice", list({1}), {{"options", list({"One", "Two"})}}),
      param("none", "OfxParamTypeChoice", list({0})),
      param("go", "OfxParamTypePushButton", Any(), {{"label", Any("Analyse")}}),
      param("txt", "OfxParamTypeString", list({"hello"})),
      param("blob", "OfxParamTypeCustom", list({"raw"})),
      param("curve", "OfxParamTypeParametric", list({0.0})),
      param("grp", "OfxParamTypeGroup", Any()),
  };
  // The rows read the state and not the descriptor's default, so each default is copied in as the
  // current value.
  for (const ns::Dict& d : ds) s.defaults[d.get("name").stringValue()] = d.get("default").arrayValue();
  s.values = s.defaults;
  std::vector<std::string> shown;
  // Each row is flattened to its id, kind, label, text and flags. The kind is printed as the
  // enum's number, so reordering FormItem::Kind changes the expected texts.
  for (const ns::Dict& d : ds)
    for (const FormItem& r : rowsOf(s, d))
      shown.push_back(r.id + " " + std::to_string(int(r.kind)) + " " + r.label + " [" + r.text + "]" +
                      (r.enabled ? "" : " disabled") + (r.on ? " on" : ""));
  // A choice without options shows a dash and is disabled. Text rows carry the prefix "p:" in
  // their id, while the other kinds here use the plain parameter name.
  EXPECT_EQ(shown, (std::vector<std::string>{"flag 2 flag [] disabled on", "pick 3 pick [Two]",
                                             "none 3 none [—] disabled", "go 4 Analyse []",
                                             "p:txt 5 txt [hello]", "p:blob 5 blob [raw]"}));
}

TEST(OfxPaletteForm, SelectedIndex) {
  struct Case {
    const char* what;
    ns::Dict descriptor;
    // Left empty, the parameter has no entry in the state at all, which is the "missing" case.
    std::vector<Any> stored;
    int count, expected;
  };
  const ns::Dict plain = param("c", "OfxParamTypeChoice", list({0}));
  // A string choice stores an enum text, but the stored value may also be an option's label or a
  // position.
  const ns::Dict strings =
      param("c", "OfxParamTypeStrChoice", list({"b"}),
            {{"enums", list({"a", "b", "c"})}, {"options", list({"Alpha", "Beta", "Gamma"})}});
  // Whatever can't be resolved selects index 0, so the result can be used without a further check.
  // Halves round away from zero, 1.5 to 2. An index beyond the count is not limited to the last
  // option: 3 of 3 gives 0 and not 2.
  const std::vector<Case> cases = {
      {"a number", plain, {Any(2.0)}, 3, 2},
      {"rounded half away", plain, {Any(1.5)}, 3, 2},
      {"out of range", plain, {Any(3)}, 3, 0},
      {"negative", plain, {Any(-1)}, 3, 0},
      {"not a number", plain, {Any(std::nan(""))}, 3, 0},
      {"no options: one allowed", plain, {Any(0)}, 0, 0},
      {"missing", plain, {}, 3, 0},
      {"an enum value", strings, {Any("c")}, 3, 2},
      {"an option's label", strings, {Any("Beta")}, 3, 1},
      {"by position", strings, {Any(int64_t(2))}, 3, 2},
      {"position out of range", strings, {Any(int64_t(5))}, 3, 0},
      {"unknown text", strings, {Any("zzz")}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State s;
    if (!c.stored.empty()) s.values["c"] = c.stored;
    EXPECT_EQ(selectedIndex(s, "c", c.descriptor, c.count), c.expected);
  }
}

class OfxForm : public PaletteTest {
protected:
  void SetUp() override {
    PaletteTest::SetUp();
    // The groups of a parameter are a path from the outside in, so {"A", "B"} is B inside A.
    // "hidden" is secret and is the only member of A/C, and "loose" stands between two groups
    // without belonging to either.
    fake.plugins["org.g"] = {
        param("top", "OfxParamTypeDouble", list({0.0})),
        param("a1", "OfxParamTypeDouble", list({0.0}), {{"groups", list({"A"})}}),
        param("a2", "OfxParamTypeInteger", list({0}), {{"groups", list({"A"})}}),
        param("ab", "OfxParamTypeDouble", list({0.0}), {{"groups", list({"A", "B"})}}),
        param("hidden", "OfxParamTypeDouble", list({0.0}),
              {{"groups", list({"A", "C"})}, {"secret", Any(1)}}),
        param("loose", "OfxParamTypeBoolean", list({0})),
        param("c1", "OfxParamTypeDouble", list({0.0}), {{"groups", list({"C"})}}),
        param("mode", "OfxParamTypeStrChoice", list({"lo"}),
              {{"enums", list({"lo", "hi"})}, {"options", list({"Low", "High"})}}),
        param("go", "OfxParamTypePushButton", Any()),
    };
  }
  // Writes the form as short texts: "[" where a section starts, "v" or ">" for an open or folded
  // heading, indented by two spaces per depth, and the plain id for other rows.
  std::vector<std::string> outline(const State& s) {
    std::vector<std::string> out;
    for (const FormItem& i : buildForm(s, 380).items) {
      switch (i.kind) {
      case FormItem::Kind::section:
        out.push_back("[");
        break;
      case FormItem::Kind::disclosure:
        out.push_back(std::string(size_t(i.depth) * 2, ' ') + (i.expanded ? "v " : "> ") + i.label);
        break;
      default:
        out.push_back(i.id);
      }
    }
    return out;
  }
};

TEST_F(OfxForm, SectionsPerGroupAndFoldingKeptPerPlugIn) {
  const auto s = openPalette("org.g");
  // "hidden" has no row, and A/C has no heading either because nothing in it can be shown.
  // Ungrouped rows between groups get a section of their own.
  EXPECT_EQ(outline(*s),
            (std::vector<std::string>{"[", "top#0", "[", "v A", "a1#0", "a2#0", "  v B", "ab#0", "[", "loose",
                                      "[", "v C", "c1#0", "[", "mode", "go", "[", "reset"}));
  // The keys are full paths, so the C inside A and the outer C fold separately. A/C is listed
  // although the form shows no heading for it.
  EXPECT_EQ(allGroupKeys(*s), (std::vector<std::string>{"A", "A/B", "A/C", "C"}));
  // Folding A hides its rows together with the subgroup B and B's rows.
  toggleGroup(*s, "A");
  EXPECT_EQ(outline(*s), (std::vector<std::string>{"[", "top#0", "[", "> A", "[", "loose", "[", "v C", "c1#0",
                                                   "[", "mode", "go", "[", "reset"}));
  // B is out of sight here, yet its fold is still recorded beside that of A.
  toggleGroup(*s, "A/B");
  // The folds are stored as paths joined by line breaks, under a key that ends in the plug-in's
  // id.
  EXPECT_EQ(ns::defaults::stringForKey("JWOFXCollapsed.org.g"), "A\nA/B");
  closeNow(s);
  // A newly opened palette has to get its folds back from the stored text.
  const auto again = openPalette("org.g");
  EXPECT_EQ(again->collapsed, (std::set<std::string>{"A", "A/B"}));
  // Opening A removes only its own entry, so B reappears still folded.
  toggleGroup(*again, "A");
  EXPECT_EQ(outline(*again),
            (std::vector<std::string>{"[", "top#0", "[", "v A", "a1#0", "a2#0", "  > B", "[", "loose", "[",
                                      "v C", "c1#0", "[", "mode", "go", "[", "reset"}));
  // Another plug-in keeps its own folds.
  fake.plugins["org.h"] = {param("x", "OfxParamTypeDouble", list({0.0}), {{"groups", list({"A"})}})};
  const auto other = openPalette("org.h");
  EXPECT_TRUE(other->collapsed.empty());
  // Collapsing takes in all groups of the open plug-in, here just A.
  applyOptionsChoice(other, "collapse");
  EXPECT_EQ(ns::defaults::stringForKey("JWOFXCollapsed.org.h"), "A");
  // Still the state left by reopening A above; the command for org.h did not touch it.
  EXPECT_EQ(ns::defaults::stringForKey("JWOFXCollapsed.org.g"), "A/B");
  applyOptionsChoice(other, "expand");
  EXPECT_EQ(ns::defaults::stringForKey("JWOFXCollapsed.org.h"), "");
}

TEST_F(OfxForm, ImmediateRowsCommitAtOnceAndIntegersRound) {
  const auto s = openPalette("org.g");
  // Takes the row from the built form, so the slider is moved with the same item that the palette
  // would use.
  const FormItem a2 = [&] {
    for (const FormItem& i : buildForm(*s, 380).items)
      if (i.id == "a2#0") return i;
    return FormItem();
  }();
  ASSERT_TRUE(a2.integer);
  // Halves round away from zero: 3.5 is stored as 4 and -2.5 as -3. The value stays a Double in
  // the state even though the parameter is an integer.
  for (const auto& [moved, stored] : std::vector<std::pair<double, double>>{{3.5, 4}, {-2.5, -3}, {2.4, 2}}) {
    setSliderValue(*s, a2, moved);
    EXPECT_EQ(s->values["a2"][0].kind, Any::Kind::Double);
    EXPECT_EQ(s->values["a2"][0].doubleValue(), stored) << moved;
  }
  // Moving a slider reports nothing by itself. The live change waits for a timer, and the fake
  // clock has not moved.
  EXPECT_TRUE(changes.empty());
  // A choice commits the pending slider first, then itself; a string choice stores the enum.
  fake.calls.clear();
  chooseOption(*s, "mode", *descriptorNamed(*s, "mode"), 1);
  // Two commits, each with the full set of values that differ from their defaults. The slider's
  // pending 2 is therefore in both, and untouched parameters such as "top" are in neither.
  EXPECT_EQ(changeList(),
            (std::vector<std::string>{
                "commit " + pm::decode::encodeParameterText({{"a2", list({2.0})}}),
                "commit " + pm::decode::encodeParameterText({{"a2", list({2.0})}, {"mode", list({"hi"})}})}));
  // The calls were cleared after the moves, so this one call is the pending value reaching the
  // host. The commit of "mode" does not send it again.
  EXPECT_EQ(fake.count("set a2"), 1u);
  EXPECT_EQ(fake.count("set mode"), 1u);
  chooseOption(*s, "mode", *descriptorNamed(*s, "mode"), 7);
  EXPECT_EQ(s->values["mode"][0].stringValue(), "") << "outside the enums";
  // A push button shows its answer; an empty answer clears the status; the develop is not changed.
  const size_t commits = changes.size();
  fake.buttonAnswer = "Analysed 3 frames";
  pressPushButton(*s, "go");
  EXPECT_EQ(s->status, "Analysed 3 frames");
  fake.buttonAnswer = "";
  pressPushButton(*s, "go");
  EXPECT_EQ(s->status, "");
  EXPECT_EQ(changes.size(), commits);
  // Reset to defaults: everything back, one commit of nothing.
  resetToDefaults(*s);
  // Values equal to their defaults are left out, so after a reset the text is empty.
  EXPECT_EQ(changes.back().text, "");
  EXPECT_EQ(s->values["mode"][0].stringValue(), "lo");
}

TEST(OfxPaletteForm, TypedSliderValues) {
  struct Case {
    const char* typed;
    std::optional<double> value;
  };
  // A comma works as the decimal sign, and spaces around the number and a plus sign are accepted.
  // The whole text must be a finite number: "1.5x" is not cut down to 1.5, and "inf" is refused.
  for (const Case& c : std::vector<Case>{{"1.5", 1.5},
                                         {"1,5", 1.5},
                                         {" +2 ", 2.0},
                                         {"-0.25", -0.25},
                                         {"", {}},
                                         {"abc", {}},
                                         {"1.5x", {}},
                                         {"inf", {}}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(parseTypedValue(c.typed), c.value);
  }
  EXPECT_EQ(formatSliderValue(0.5, 3), "0.500");
  // Rounds to zero at two decimals and must not keep the minus sign, which plain printf formatting
  // would show as "-0.00".
  EXPECT_EQ(formatSliderValue(-0.0001, 2), "0.00");
  EXPECT_EQ(formatSliderValue(12, 0), "12");
}

} // namespace ofx_palette_form_cases
