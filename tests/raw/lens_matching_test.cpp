// SPDX-License-Identifier: GPL-3.0-or-later
// Lens matching: the name functions, each stage of the automatic choice on a database made for
// it, the camera lookup and the profile rules.
#include "raw/lens_matching.h"
#include "tests/raw/lens_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace lt = pm::test::lens;
using Tokens = std::vector<std::string>;

TEST(LensNames, Tokenize) {
  const std::pair<std::string, Tokens> cases[] = {
      {"2.80", {"2.8"}},
      {"50mm", {"50", "mm"}},
      {"f/1.8", {"f", "1.8"}},
      {"4.0 10. 0.0 100 1.2.0", {"4", "10", "0", "100", "1.2"}},
      {"Canon EF-S 10-22mm f/3.5-4.5 USM", {"canon", "ef", "s", "10", "22", "mm", "f", "3.5", "4.5", "usm"}},
      {"x..5 .5", {"x", "5", "5"}},
      {"\xC3\x84"
       "B|c",
       {"b", "c"}},
      {"", {}},
      {" -./ ", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JWLensTokenize(in), out) << in;
}

TEST(LensNames, Similarity) {
  struct Case {
    const char* candidate;
    const char* query;
    float score;
  };
  const Case cases[] = {
      {"a 50", "A 50", 1.f},
      {"a b 50", "a 50", 3.f / 3.5f}, // an unmatched candidate word costs 0.5
      {"a 50 60", "a 50", 3.f / 4.f}, // an unmatched candidate number costs 1
      {"a", "a 50", 1.f / 3.f},       // an unmatched query number weighs 2
      {"50 50", "50", 2.f / 3.f},     // each candidate token matches once
      {"", "a", 0.f},
      {"a", "-", 0.f},
      {"2.80mm", "2.8 MM", 1.f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(JWLensNameSimilarity(c.candidate, c.query), c.score) << c.candidate;
}

TEST(LensNames, ApertureFixedLensBrandAndName) {
  const std::pair<std::string, float> apertures[] = {
      {"50mm f/2.8", 2.8f}, {"F2.8", 2.8f},  {"f 2.80 f/4", 2.8f}, {"f/2.8-4", 2.8f},
      {"1:2.8", 0.f},       {"AF-S f", 0.f}, {"f/ mm 2", 0.f},
  };
  for (const auto& [in, out] : apertures) EXPECT_FLOAT_EQ(JWLensApertureFromName(in), out) << in;

  const std::pair<std::string, bool> fixed[] = {
      {"fixed lens", true},       {"  Fixed Lens ", true}, {"fixed lens, with WC-DC58N", true},
      {"FIXED LENS (3:2)", true}, {"fixed lenses", false}, {"fixedlens", false},
      {"a fixed lens", false},
  };
  for (const auto& [in, out] : fixed) EXPECT_EQ(JWLensIsFixedLens(in), out) << in;

  const std::vector<std::string> makers = {"Canon", "Leica Camera AG"};
  EXPECT_EQ(JWLensBrand("Sigma 18-35mm", makers), "sigma");
  EXPECT_EQ(JWLensBrand("TTArtisans 50mm", {}), "ttartisans");
  EXPECT_EQ(JWLensBrand("canon EF", makers), "canon");
  EXPECT_EQ(JWLensBrand("LEICA Summilux", makers), "leica");
  EXPECT_EQ(JWLensBrand("Canon EF", {}), "");
  EXPECT_EQ(JWLensBrand("50mm Sigma", makers), "");
  EXPECT_EQ(JWLensBrand("", makers), "");

  JWLensDBLens lens;
  lens.maker = " Canon ";
  EXPECT_EQ(JWLensDBLensName(lens, " CANON EF 50mm "), "CANON EF 50mm");
  EXPECT_EQ(JWLensDBLensName(lens, "EF 50mm"), "Canon EF 50mm");
  EXPECT_EQ(JWLensDBLensName(lens, ""), "Canon");
  lens.maker = "";
  EXPECT_EQ(JWLensDBLensName(lens, "X"), "X");
}

TEST(LensNames, DisplayText) {
  JWLensExifRecord q;
  EXPECT_EQ(JWLensDBDisplayText(q, ""), "");
  q.cameraMake = " Acme ";
  EXPECT_EQ(JWLensDBDisplayText(q, ""), "Acme");
  q.cameraModel = "Q10 ";
  EXPECT_EQ(JWLensDBDisplayText(q, ""), "Q10");
  q.lensModel = " exif lens";
  EXPECT_EQ(JWLensDBDisplayText(q, ""), "Q10 \xC2\xB7 exif lens");
  EXPECT_EQ(JWLensDBDisplayText(q, " Chosen "), "Q10 \xC2\xB7 Chosen");
  q.cameraMake = q.cameraModel = "";
  EXPECT_EQ(JWLensDBDisplayText(q, ""), "exif lens");
}

JWLensExifRecord exif(const char* make, const char* model, const char* lensMake, const char* lensModel,
                      float focal = 0) {
  JWLensExifRecord q;
  q.cameraMake = make;
  q.cameraModel = model;
  q.lensMake = lensMake;
  q.lensModel = lensModel;
  q.focalLength = focal;
  return q;
}

TEST(LensCamera, ExactThenFuzzyWithMakerFilter) {
  lt::useDatabase(R"(
<camera><maker>Acme</maker><model>Acme Q10</model><model lang="en">Q10</model><cropfactor>2</cropfactor></camera>
<camera><model>No Maker Z9</model><cropfactor>3</cropfactor></camera>
<camera><maker>Other</maker><model>Acme Q10 Mark II</model><cropfactor>4</cropfactor></camera>)");
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("", " acme q10 ", "", "")), 2.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("Whoever", "q10", "", "")),
                  2.f); // exact: makers play no part
  // Fuzzy: "Acme Q10 Mark" scores 4/5 against "Acme Q10" and 5/5.5 against the Mark II; only
  // cameras whose maker begins the EXIF make (or the other way round) take part.
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("", "Acme Q10 Mark", "", "")), 4.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("ACME Corporation", "Acme Q10 Mark", "", "")), 2.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("acm", "Acme Q10 Mark", "", "")), 2.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("Other", "Acme Q10 Mark", "", "")), 4.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("Nobody", "Acme Q10 Mark", "", "")), 0.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("No", "No Maker Z9", "", "")), 3.f); // exact ignores makers
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("No", "Maker Z9", "", "")),
                  0.f); // a camera without maker never fits
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("", "Zeta", "", "")), 0.f);
  EXPECT_FLOAT_EQ(JWLensDBCameraCropFactor(exif("Acme", "", "", "")), 0.f);
}

// Fixed lenses of a compact camera: stage 1 by mount and focal range, stage 2 by camera name.
const char* kCompactDatabase = R"(
<camera><maker>Acme</maker><model>Acme Q10</model><mount>acmeQ</mount><cropfactor>2</cropfactor></camera>
<lens><maker>Acme</maker><model>Acme Q10 (Standard)</model><model lang="en">fixed lens, wide</model>
  <mount>AcmeQ</mount><calibration><distortion model="poly3" focal="6" k1="0"/><distortion model="poly3" focal="20" k1="0"/></calibration></lens>
<lens><maker>Acme</maker><model>Acme Q10 tele lens</model><model lang="en">fixed lens</model>
  <mount>ACMEQ</mount><calibration><distortion model="poly3" focal="30" k1="0"/><distortion model="poly3" focal="60" k1="0"/></calibration></lens>
<lens><maker>Other</maker><model>Other Z5</model><model lang="en">fixed lens</model><mount>zmount</mount></lens>
<lens><model>a b c d e 1</model><model lang="en">Fixed Lens</model></lens>
)";

TEST(LensAutoMatch, StageOneByMountAndFocalGap) {
  lt::useDatabase(kCompactDatabase);
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Acme", "Acme Q10", "", "", 40)), "Acme Q10 tele lens");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Acme", "Acme Q10", "", "", 10)), "Acme Q10 (Standard)");
  // 22 mm: gaps 2 and 8; 0.2 x 22 = 4.4 accepts the wide one.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Acme", "Acme Q10", "", "", 22)), "Acme Q10 (Standard)");
  // No focal length: all gaps 0, the shorter English name wins.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Acme", "Acme Q10", "", "", 0)), "Acme Q10 tele lens");
  // 100 mm: best gap 40 > 20, so stage 2 chooses by camera name (4/4.5 beats 4/5).
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Acme", "Acme Q10", "", "", 100)), "Acme Q10 (Standard)");
}

TEST(LensAutoMatch, StageTwoThresholdIsPointSeven) {
  lt::useDatabase(kCompactDatabase);
  // 7 matched against 3 unmatched (x, y, z): exactly 0.7.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "a b c d e 1 x y z", "", "")), "a b c d e 1");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "a b c d e 1 w x y z", "", "")), "");
  // With no camera model neither fixed-lens stage runs.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "")), "");
}

// Interchangeable lenses for stage 3.
const char* kSystemDatabase = R"(
<camera><maker>Nikon</maker><model>Nikon Z 6</model><mount>Nikon Z</mount><cropfactor>1</cropfactor></camera>
<lens><maker>Nikon</maker><model>Nikkor Z 24-70mm f/4 S</model><mount>Nikon Z</mount></lens>
<lens><maker>Nikon</maker><model>Nikkor Z 24-70mm f/2.8 S</model><mount>Nikon Z</mount></lens>
<lens><maker>Nikon</maker><model>AF-S Nikkor 24-70mm f/2.8G ED</model><mount>Nikon F AF</mount></lens>
<lens><maker>Sigma</maker><model>24-70mm F2.8 DG DN</model><mount>Sony E</mount><mount>Nikon Z</mount></lens>
<lens><maker>Nikon</maker><model>Nikon Q10 (Standard)</model><model lang="en">fixed lens</model><mount>nikonQ</mount></lens>
)";

TEST(LensAutoMatch, StageThreeApertureBrandMountAndMaker) {
  lt::useDatabase(kSystemDatabase);
  const float focal = 35;
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Nikon", "Nikon Z 6", "", "NIKKOR Z 24-70mm f/4 S", focal)),
            "Nikon Nikkor Z 24-70mm f/4 S");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Nikon", "Nikon Z 6", "", "NIKKOR Z 24-70mm f/2.8 S", focal)),
            "Nikon Nikkor Z 24-70mm f/2.8 S");
  // The lens maker names the brand: only Sigma lenses take part.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Nikon", "Nikon Z 6", "SIGMA", "24-70mm F2.8 DG DN | Art 019", focal)),
            "Sigma 24-70mm F2.8 DG DN");
  // Even for a Nikkor name: the Sigma lens (0.67 + 0.18 + 0.25) is the only candidate, where the
  // Nikkor would score 1.25.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Nikon", "Nikon Z 6", "SIGMA", "Nikkor Z 24-70mm f/2.8 S", focal)),
            "Sigma 24-70mm F2.8 DG DN");
  // The fixed lens is never a stage-3 candidate (stage 1 found no camera with this name).
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "Unknown", "", "Nikon Q10 (Standard)")), "");
  // Without an EXIF lens model stage 3 does not run.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Nikon", "Nikon Z 6", "Nikon", "")), "");
}

TEST(LensAutoMatch, StageThreeApertureTolerance) {
  lt::useDatabase(R"(
<lens><model>Lens 50mm f/2.84 A</model></lens>
<lens><model>Lens 50mm f/2.86 A</model></lens>)");
  // f/2.8: 2.84 is within 0.05, 2.86 is not (and scores 6/9 = 0.67).
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "Lens 50mm f/2.8 A")), "Lens 50mm f/2.84 A");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "Lens 50mm f/2.9 A")), "Lens 50mm f/2.86 A");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "Lens 50mm f/2.86 A")), "Lens 50mm f/2.86 A");
  // No aperture in the query: no filter; of equal scores the first stays.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "Lens 50mm A")), "Lens 50mm f/2.84 A");
}

TEST(LensAutoMatch, StageThreeThresholdIsPointSixTwo) {
  // Five query words matched; six extra candidate words cost 3 (5/8 = 0.625), seven cost 3.5.
  lt::useDatabase("<lens><model>q r s t u a b c d e f</model></lens>");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "q r s t u")), "q r s t u a b c d e f");
  lt::useDatabase("<lens><model>q r s t u a b c d e f g</model></lens>");
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("", "", "", "q r s t u")), "");
}

TEST(LensAutoMatch, StageThreeMountAndMakerBonuses) {
  lt::useDatabase(R"(
<camera><maker>Acme</maker><model>Acme R1</model><mount>Acme R</mount></camera>
<lens><model>Zoom 10-20mm</model><mount>Other</mount></lens>
<lens><model>Zoom 10-20mm</model><mount>ACME R</mount></lens>
<lens><model>Zoom 10-20mm</model></lens>
<lens><maker>Acme Optical</maker><model>Zoom 10-20mm</model></lens>)");
  // The lens make "Acme" is a brand (the first word of the maker "Acme Optical"): the brand filter
  // leaves only that lens, which also gets the maker bonus.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Acme", "Acme R1", "Acme", "Zoom 10-20mm")),
            "Acme Optical Zoom 10-20mm");
  // No brand (the lens text begins with an unknown word): the mount bonus picks the second lens.
  EXPECT_EQ(JWLensDBAutoMatchLens(exif("Nobody", "Acme R1", "", "Zoom 10-20mm")), "Zoom 10-20mm");
}

TEST(LensAutoMatch, StageThreeFocalPenalty) {
  // At 30 mm lens A (30 < 100 / 2) loses 0.25, so B wins; at 60 mm (> 2 x 20) B loses it.
  JWLensExifRecord q = exif("", "", "", "Lens 1", 30);
  lt::useDatabase(R"(
<lens><model>Lens A 1</model><calibration><distortion model="poly3" focal="100" k1="0"/><distortion model="poly3" focal="200" k1="0"/></calibration></lens>
<lens><model>Lens B 1</model><calibration><distortion model="poly3" focal="10" k1="0.5"/><distortion model="poly3" focal="20" k1="0.5"/></calibration></lens>)");
  EXPECT_EQ(JWLensDBAutoMatchLens(q), "Lens B 1");
  q.focalLength = 60;
  EXPECT_EQ(JWLensDBAutoMatchLens(q), "Lens A 1");
  q.focalLength = 0; // no focal length: no penalty, the first of equal scores stays
  EXPECT_EQ(JWLensDBAutoMatchLens(q), "Lens A 1");
}

const char* kProfileDatabase = R"(
<lens><maker>Acme</maker><model>Acme 24-70mm</model><cropfactor>1.5</cropfactor><calibration>
  <distortion model="ptlens" focal="70" a="0.1" b="0.2" c="0.3"/>
  <distortion model="ptlens" focal="24" a="0.01" b="0.02" c="0.03"/>
  <tca model="poly3" focal="24" vr="1.0" vb="1.0" cr="0.1"/>
  <tca model="poly3" focal="70" vr="1.2" vb="0.8" cr="0.3"/>
  <vignetting model="pa" focal="24" aperture="2.8" distance="1000" k1="-0.1"/>
  <vignetting model="pa" focal="24" aperture="5.6" distance="1000" k1="-0.2"/>
  <vignetting model="pa" focal="24" aperture="8" distance="1000" k1="-0.3"/>
  <vignetting model="pa" focal="70" aperture="5.6" distance="10" k1="-0.5"/>
  <vignetting model="pa" focal="70" aperture="5.6" distance="1000" k1="-0.6"/>
  <vignetting model="pa" focal="70.005" aperture="4" distance="1000" k1="-0.9"/>
</calibration></lens>
<lens><maker>Acme</maker><model>Acme Mixed</model><model lang="en">English Mixed</model><calibration>
  <distortion model="poly3" focal="24" k1="0.1"/>
  <distortion model="ptlens" focal="70" a="0.5" b="0.5" c="0.5"/>
  <tca model="poly3" focal="24"/>
  <tca model="poly3" focal="70" vr="1" vb="1"/>
</calibration></lens>
<lens><model>Single</model><calibration><distortion model="poly5" focal="35" k1="0.4" k2="0.5"/></calibration></lens>
)";

TEST(LensProfile, InterpolatesBetweenBracketingFocals) {
  lt::useDatabase(kProfileDatabase);
  const auto p = JWLensDBProfile("Acme 24-70mm", 47, 0, 0, 1, 1, 1);
  EXPECT_TRUE(p.hasDistortion);
  EXPECT_EQ(p.distortionModel, JWLensDistortionModel::ptlens);
  EXPECT_NEAR(p.distortion[0], 0.055f, 1e-6);
  EXPECT_NEAR(p.distortion[1], 0.11f, 1e-6);
  EXPECT_NEAR(p.distortion[2], 0.165f, 1e-6);
  EXPECT_TRUE(p.hasTca);
  EXPECT_NEAR(p.tcaRed[0], 1.1f, 1e-6);
  EXPECT_NEAR(p.tcaRed[1], 0.2f, 1e-6);
  EXPECT_NEAR(p.tcaBlue[0], 0.9f, 1e-6);
  EXPECT_TRUE(p.hasVignetting);
  // f-number 0 means f/5.6: -0.2 at 24 mm, and at 70 mm the distance nearer 1000 wins (-0.6).
  EXPECT_NEAR(p.vignetting[0], -0.4f, 1e-6);
  EXPECT_FLOAT_EQ(p.radiusScale, 1.f); // camera crop 0
}

TEST(LensProfile, EndsFocalZeroApertureAndCrop) {
  lt::useDatabase(kProfileDatabase);
  // Focal 0 takes the smallest calibration focal; below and above the range the end points.
  for (float focal : {0.f, 10.f, 24.f}) {
    const auto p = JWLensDBProfile("acme 24-70MM", focal, 8, 3, 1, 1, 1);
    EXPECT_FLOAT_EQ(p.distortion[0], 0.01f) << focal;
    EXPECT_FLOAT_EQ(p.vignetting[0], -0.3f) << focal; // f/8 at 24 mm
    EXPECT_FLOAT_EQ(p.radiusScale, 0.5f);
  }
  const auto far = JWLensDBProfile("Acme 24-70mm", 300, 5.6f, 0.04f, 1, 1, 1);
  EXPECT_FLOAT_EQ(far.distortion[0], 0.1f);
  // 70 and 70.005 share one listed focal: the f/4 point there is 1.6 stops from f/5.6, farther.
  EXPECT_FLOAT_EQ(far.vignetting[0], -0.6f);
  EXPECT_FLOAT_EQ(far.radiusScale, 1.f); // camera crop below 0.05
  const auto wide = JWLensDBProfile("Acme 24-70mm", 300, 4, 1.5f, 1, 1, 1);
  EXPECT_FLOAT_EQ(wide.vignetting[0], -0.9f);
}

TEST(LensProfile, MixedModelsIdentityTcaAndSinglePoint) {
  lt::useDatabase(kProfileDatabase);
  const auto p = JWLensDBProfile("Acme English Mixed", 47, 0, 1, 1, 1, 1); // found by its English name
  EXPECT_TRUE(p.hasDistortion);
  EXPECT_EQ(p.distortionModel, JWLensDistortionModel::poly3);
  EXPECT_FLOAT_EQ(p.distortion[0], 0.1f); // the lower point's, uninterpolated
  EXPECT_EQ(p.distortion[1], 0.f);
  EXPECT_FALSE(p.hasTca); // all points identity
  EXPECT_FLOAT_EQ(p.tcaRed[0], 1.f);
  EXPECT_FALSE(p.hasVignetting);
  EXPECT_FLOAT_EQ(p.radiusScale, 1.f); // lens crop 0

  for (float focal : {1.f, 35.f, 500.f}) {
    const auto s = JWLensDBProfile("Single", focal, 0, 1, 1, 1, 1);
    EXPECT_EQ(s.distortionModel, JWLensDistortionModel::poly5);
    EXPECT_FLOAT_EQ(s.distortion[1], 0.5f);
  }
}

TEST(LensProfile, AmountsNamesAndFuzzyLookup) {
  lt::useDatabase(kProfileDatabase);
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  const auto p = JWLensDBProfile("nothing like it", 50, 4, 1, 1.5f, -0.2f, nan);
  EXPECT_FALSE(p.hasDistortion || p.hasTca || p.hasVignetting);
  EXPECT_FLOAT_EQ(p.distortionAmount, 1.5f);
  EXPECT_EQ(p.vignettingAmount, 0.f);
  EXPECT_EQ(p.tcaAmount, 0.f);
  EXPECT_EQ(p.tcaBlue[0], 1.f);
  const auto empty = JWLensDBProfile("", 50, 4, 1, 2, 2, 2);
  EXPECT_FALSE(empty.hasDistortion);
  EXPECT_FLOAT_EQ(empty.tcaAmount, 2.f);
  // Fuzzy: "Acme 24-70mm f/2.8" against "Acme 24-70mm" scores 6/9 = 0.67 (rejected);
  // "Acme 24-70" against it 5/5.5 (accepted).
  EXPECT_FALSE(JWLensDBProfile("Acme 24-70mm f/2.8", 47, 0, 0, 1, 1, 1).hasDistortion);
  EXPECT_TRUE(JWLensDBProfile("Acme 24-70", 47, 0, 0, 1, 1, 1).hasDistortion);
}

TEST(LensProfile, EmptyDatabaseAnswersNothing) {
  JWLensDBSetFiles({});
  JWLensExifRecord q = exif("Acme", "Acme Q10", "Acme", "Acme 24-70mm", 50);
  EXPECT_EQ(JWLensDBAutoMatchLens(q), "");
  EXPECT_EQ(JWLensDBCameraCropFactor(q), 0.f);
  const auto p = JWLensDBProfile("Acme 24-70mm", 50, 4, 1, 1, 1, 1);
  EXPECT_FALSE(p.hasDistortion || p.hasTca || p.hasVignetting);
  EXPECT_EQ(p.radiusScale, 1.f);
}

} // namespace
