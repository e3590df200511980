// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of host installation, the host properties plug-ins read and the suite lookup.
#include "develop/ofx/host_install.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

namespace {

using ofxtest::countOf;
using ofxtest::logText;
using testing::HasSubstr;

// A row serves twice: type and name build the script line that makes the probe read the property,
// and values is compared with what the probe recorded. The number of values is not stored, since
// the test derives it from the separators.
struct HostProperty {
  const char* type;
  const char* name;
  const char* values; // as the probe records them, joined by "|"
};

// Every host property, in the order the host stores them, as a plug-in reads it.
const HostProperty kHostProperties[] = {
    {"string", kOfxPropType, "OfxTypeImageEffectHost"},
    {"string", kOfxPropName, "org.plovermark.plovermark"},
    {"string", kOfxPropLabel, "Jadewick"},
    {"int", kOfxImageEffectHostPropIsBackground, "0"},
    {"int", kOfxImageEffectPropSupportsOverlays, "0"},
    {"int", kOfxImageEffectPropSupportsMultiResolution, "0"},
    {"int", kOfxImageEffectPropSupportsTiles, "0"},
    {"int", kOfxImageEffectPropTemporalClipAccess, "0"},
    {"string", kOfxImageEffectPropSupportedComponents, "OfxImageComponentRGBA"},
    {"string", kOfxImageEffectPropSupportedContexts,
     "OfxImageEffectContextFilter|OfxImageEffectContextGeneral"},
    {"string", kOfxImageEffectPropSupportedPixelDepths, "OfxBitDepthFloat"},
    {"string", kOfxImageEffectPropMetalRenderSupported, "false"},
    {"int", "OfxImageEffectPropMultipleClipDepths", "0"},
    {"int", kOfxImageEffectPropSupportsMultipleClipPARs, "0"},
    {"int", kOfxImageEffectPropSetableFrameRate, "0"},
    {"int", kOfxImageEffectPropSetableFielding, "0"},
    {"int", kOfxParamHostPropSupportsCustomInteract, "0"},
    {"int", kOfxParamHostPropSupportsStringAnimation, "0"},
    {"int", kOfxParamHostPropSupportsChoiceAnimation, "0"},
    {"int", kOfxParamHostPropSupportsBooleanAnimation, "0"},
    {"int", kOfxParamHostPropSupportsCustomAnimation, "0"},
    {"int", kOfxParamHostPropMaxParameters, "512"},
    {"int", kOfxParamHostPropMaxPages, "16"},
    {"int", kOfxParamHostPropPageRowColumnCount, "16|4"},
    {"int", kOfxPropVersion, "27|0|0"},
    {"string", kOfxPropVersionLabel, "27.0"},
    {"int", kOfxPropAPIVersion, "1|4"},
    {"pointer", kOfxPropHostOSHandle, "null"},
    {"int", kOfxImageEffectInstancePropSequentialRender, "0"},
    {"int", kOfxParamHostPropSupportsParametricAnimation, "0"},
    {"int", kOfxParamHostPropSupportsStrChoiceAnimation, "0"},
    {"string", kOfxImageEffectHostPropNativeOrigin, "kOfxImageEffectHostPropNativeOriginBottomLeft"},
    {"int", kOfxImageEffectPropRenderQualityDraft, "0"},
    {"string", kOfxImageEffectPropOpenGLRenderSupported, "false"},
    {"string", kOfxImageEffectPropCudaRenderSupported, "false"},
    {"string", kOfxImageEffectPropCudaStreamSupported, "false"},
    {"string", kOfxImageEffectPropOpenCLRenderSupported, "false"},
};

// The values are checked the way a plug-in meets them: the script makes the probe read each
// property during its load action, and the recorded lines are compared with the table. The host's
// own maps are opened near the end, to show that the table leaves nothing out.
TEST(OfxHost, APluginReadsEveryHostPropertyAndFetchesEverySuite) {
  // The version has to be set before the installation, because a later one leaves the stored
  // properties alone. The text 27.0 is what the rows for kOfxPropVersion and its label expect.
  jwofx::setHostVersion("27.0");
  jwofx::installHost();
  std::vector<std::string> lines = {"plugin org.test.reader 1 0"};
  for (const HostProperty& p : kHostProperties)
    lines.push_back(std::string("on OfxActionLoad host ") + p.type + " " + p.name);
  ofxtest::probe().configure({"reset"});
  for (const std::string& line : lines) ofxtest::probe().configure({line});
  OfxPlugin* plugin = ofxtest::probe().plugin(0);
  // The plug-in must get the host record before its load action, since the reads scripted for that
  // action go through this record.
  plugin->setHost(&jwofx::hostRecord);
  {
    // The lock is held for the action call alone and released by the end of the block. The mutex
    // is recursive, so code that the action reaches on this thread can take it again without a
    // deadlock.
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    EXPECT_EQ(jwofx::callAction(plugin, kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
  }
  for (const HostProperty& p : kHostProperties) {
    // The spaces around the name are part of the search. Without the one at the end, looking for
    // OfxPropVersion would also find the line of OfxPropVersionLabel, and the count of one would
    // fail.
    const std::vector<std::string> got = ofxtest::probe().linesWith(std::string(" host ") + p.name + " ");
    // This has to be an ASSERT, because got[0] is read below and an empty result would be indexed
    // out of bounds.
    ASSERT_EQ(got.size(), 1u) << p.name;
    const std::string values = std::string(p.values);
    // One more than the number of separators: "27|0|0" has two, so the probe must report dim=3,
    // while "512" has none and gives dim=1.
    const size_t dimension = std::count(values.begin(), values.end(), '|') + 1;
    EXPECT_EQ(got[0], "org.test.reader host " + std::string(p.name) + " dim=" + std::to_string(dimension) +
                          " values=" + values + " stat=0");
  }
  // Nothing beyond the table.
  std::set<std::string> names;
  // The names from the four typed maps go into one set. The loop above found each table row in the
  // host, so an equal count means that the host holds no property the table lacks.
  const jwofx::PropertySet& host = jwofx::hostProperties();
  for (const auto& [name, list] : host.pointers) names.insert(name);
  for (const auto& [name, list] : host.strings) names.insert(name);
  for (const auto& [name, list] : host.doubles) names.insert(name);
  for (const auto& [name, list] : host.ints) names.insert(name);
  EXPECT_EQ(names.size(), std::size(kHostProperties));
  EXPECT_STREQ(host.kind, "host");

  // The script contains no fetch commands, so these lines come from what the probe asks for by
  // itself when it loads. Using at(0) turns a missing line into an exception that fails the test,
  // rather than a read past the end.
  const char* served[][2] = {
      {"OfxPropertySuite", "1"},    {"OfxParameterSuite", "1"}, {"OfxParametricParameterSuite", "1"},
      {"OfxImageEffectSuite", "1"}, {"OfxMemorySuite", "1"},    {"OfxMultiThreadSuite", "1"},
      {"OfxMessageSuite", "1"},     {"OfxMessageSuite", "2"},   {"OfxProgressSuite", "1"},
      {"OfxProgressSuite", "2"},    {"OfxTimeLineSuite", "1"},  {"OfxDialogSuite", "1"}};
  for (const auto& s : served)
    EXPECT_EQ(ofxtest::probe().linesWith(std::string("fetch ") + s[0] + " v" + s[1] + " ").at(0),
              std::string("org.test.reader fetch ") + s[0] + " v" + s[1] + " ok");
  // The refusals cover an unserved version, a name in the wrong case, the empty name (hence the
  // two spaces in "fetch  v1"), a null name and two suites the host does not offer. Each must have
  // been tried exactly once.
  for (const char* miss : {"fetch OfxMessageSuite v3 null", "fetch OfxImageEffectSuite v2 null",
                           "fetch ofxpropertysuite v1 null", "fetch  v1 null", "fetch (null) v1 null",
                           "fetch OfxInteractSuite v1 null", "fetch OfxImageEffectOpenGLRenderSuite v1 null"})
    EXPECT_EQ(ofxtest::probe().linesWith(miss).size(), 1u) << miss;
}

TEST(OfxHost, ASecondInstallationChangesNothing) {
  jwofx::setHostVersion("27.0");
  jwofx::installHost();
  // This must be a copy. A reference would show the properties as they are after the second
  // installation, and the comparisons below would compare them with themselves.
  const jwofx::PropertySet before = jwofx::hostProperties();
  jwofx::setHostVersion("30.2.1");
  jwofx::installHost();
  const jwofx::PropertySet& after = jwofx::hostProperties();
  EXPECT_EQ(after.ints, before.ints);
  EXPECT_EQ(after.strings, before.strings);
  // The fixed numbers guard against both sides being wrong together: had the second text been
  // taken up, 30, 2, 1 would stand here.
  EXPECT_EQ(after.ints.at(kOfxPropVersion), (std::vector<int32_t>{27, 0, 0}));
}

TEST(OfxHost, InstallationTracesTheSuitesAndTheVersion) {
  // The variable is set ahead of installHost because traceOn is expected to be true as soon as
  // that call returns. The last argument makes setenv replace a value inherited from the shell.
  setenv("QWYN_OFX_TRACE", "1", 1);
  jwofx::installHost();
  ASSERT_TRUE(jwofx::traceOn);
  const std::string log = logText();
  EXPECT_THAT(
      log, HasSubstr("[OFXTRACE host] host init — suites served: Property v1, Parameter v1, ImageEffect v1, "
                     "Memory v1, MultiThread v1, Message v1+v2, Progress v1+v2, TimeLine v1, "
                     "ParametricParameter v1, Dialog v1. NOT served: Interact, OpenGLRender"));
  // No version text is set in this test, so the default shows. It matches the Empty case further
  // down, where numbers and label both become 1.0.0. That can hold only if no earlier installation
  // with another version is still in effect.
  EXPECT_THAT(log, HasSubstr("host version 1.0.0 (\"1.0.0\") — kOfxPropVersion / kOfxPropVersionLabel\n"));
}

// The five kinds of host version text, as plug-ins see them after installation.
struct VersionCase {
  // Becomes the suffix of the generated test name, so GoogleTest needs it to be unique and free of
  // spaces and punctuation.
  const char* name;
  const char* text;
  // Major, minor and patch in that order, as stored under kOfxPropVersion.
  std::vector<int32_t> numbers;
  const char* label;
};

class OfxHostVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(OfxHostVersion, PluginsSeeTheNumbersAndTheLabel) {
  const VersionCase& c = GetParam();
  jwofx::setHostVersion(c.text);
  jwofx::installHost();
  EXPECT_EQ(jwofx::hostProperties().ints.at(kOfxPropVersion), c.numbers);
  EXPECT_EQ(jwofx::hostProperties().strings.at(kOfxPropVersionLabel).front(), c.label);
}

INSTANTIATE_TEST_SUITE_P(Texts, OfxHostVersion,
                         testing::Values(VersionCase{"Empty", "", {1, 0, 0}, "1.0.0"},
                                         VersionCase{"TheEditors", "27.0", {27, 0, 0}, "27.0"},
                                         VersionCase{"FourPieces", "2.5.1.9", {2, 5, 1}, "2.5.1.9"},
                                         VersionCase{"Zeros", "0.0", {1, 0, 0}, "0.0"},
                                         VersionCase{"NoDigits", "nightly", {1, 0, 0}, "nightly"}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST(OfxHost, VersionTextsAreReadPieceByPiece) {
  struct Case {
    const char* text;
    int32_t major, minor, patch;
  };
  // A piece counts up to its first character that is no digit, so "6.1beta" gives 6 and 1, and an
  // empty or wordy piece counts as 0, as in "1..3" and " 3.x". "0.0.7" keeps its zero major since
  // the patch is above zero, while "0.-3" falls back to 1, 0, 0. A number too big for 32 bits
  // stops at INT32_MAX.
  const Case cases[] = {{" 3.x", 3, 0, 0},     {"4", 4, 0, 0},    {"0.0.7", 0, 0, 7},
                        {"-1.2", -1, 2, 0},    {"1..3", 1, 0, 3}, {".5", 0, 5, 0},
                        {"+6.1beta", 6, 1, 0}, {"0.-3", 1, 0, 0}, {"99999999999.1", INT32_MAX, 1, 0}};
  for (const Case& c : cases) {
    const jwofx::HostVersion v = jwofx::hostVersionFrom(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
    // The label is the text exactly as given, including the leading blank of " 3.x".
    EXPECT_EQ(v.label, c.text);
  }
}

// No installHost call is made here, so the lookup and the links inside hostRecord are expected to
// work without one.
TEST(OfxHost, SuiteLookup) {
  // Switched on directly because the end of the test searches the log for the lines that
  // fetchSuite writes.
  jwofx::traceOn = true;
  struct Case {
    const char* name;
    int version;
    // An untyped pointer lets tables of different types share one column. The comparison is by
    // address, so handing out a copy of a table would fail.
    const void* table;
  };
  // Name and version must both match in full. A name with one letter more or one letter less is
  // refused, and so are version 0 and a version above the highest one served.
  const Case cases[] = {
      {kOfxPropertySuite, 1, &jwofx::propertySuite},
      {kOfxParameterSuite, 1, &jwofx::parameterSuite},
      {kOfxParametricParameterSuite, 1, &jwofx::parametricParameterSuite},
      {kOfxImageEffectSuite, 1, &jwofx::imageEffectSuite},
      {kOfxMemorySuite, 1, &jwofx::memorySuite},
      {kOfxMultiThreadSuite, 1, &jwofx::multiThreadSuite},
      {kOfxMessageSuite, 1, &jwofx::messageSuiteV1},
      {kOfxMessageSuite, 2, &jwofx::messageSuiteV2},
      {kOfxProgressSuite, 1, &jwofx::progressSuiteV1},
      {kOfxProgressSuite, 2, &jwofx::progressSuiteV2},
      {kOfxTimeLineSuite, 1, &jwofx::timeLineSuite},
      {kOfxDialogSuite, 1, &jwofx::dialogSuite},
      {kOfxMessageSuite, 3, nullptr},
      {kOfxImageEffectSuite, 2, nullptr},
      {kOfxPropertySuite, 0, nullptr},
      {"ofxpropertysuite", 1, nullptr},
      {"OfxPropertySuiteX", 1, nullptr},
      {"OfxPropertySuit", 1, nullptr},
      {kOfxInteractSuite, 1, nullptr},
      {"", 1, nullptr},
      {nullptr, 1, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jwofx::fetchSuite(nullptr, c.name, c.version), c.table)
        << (c.name ? c.name : "(null)") << c.version;
  // These two fields are what a plug-in receives through setHost: the function to look up suites
  // and the handle of the host's property set.
  EXPECT_EQ(jwofx::hostRecord.fetchSuite, &jwofx::fetchSuite);
  EXPECT_EQ(jwofx::hostRecord.host, jwofx::hostProperties().handle());
  const OfxMessageSuiteV2& v2 = jwofx::messageSuiteV2;
  EXPECT_EQ(v2.message, jwofx::messageSuiteV1.message) << "V2 shares the message operation";
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("fetchSuite ok   OfxPropertySuite v1\n"));
  EXPECT_THAT(log, HasSubstr("fetchSuite MISS OfxMessageSuite v3\n"));
  // The trace writes an empty name as (null) too, so the last two cases leave the same line twice.
  EXPECT_EQ(countOf(log, "fetchSuite MISS (null) v1\n"), 2u) << "empty and null names";
}

} // namespace
