// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy colour model with the bridge replaced by a table whose camera colour is scripted.
#include "raw/mgraw_proxy_colour.h"

#include "raw/fennic_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks how a camera's matrices and as-shot neutral are chosen when the bridge's answer is
// scripted. A test installs a BridgeTable, fills these two globals and calls proxyColorModel,
// which can reach scriptedCameraColor through the table. In the results, source 1 stands for the
// DNG's matrices, 2 for the bridge's and 3 for the generic one. The globals keep their values
// between tests, so each test with a table sets both before its first call. The last test needs no
// bridge and writes a hand-made model into a DNG record.
FennicCameraColor gScripted;
int32_t gScriptedStatus = 0;

// The record is copied out whatever the status says, so a failing call still delivers the
// coefficients placed in it. The path is ignored.
int32_t scriptedCameraColor(const char*, FennicCameraColor* out) {
  *out = gScripted;
  return gScriptedStatus;
}

// Installs a bridge whose camera colour answers from gScripted; unbound when status is 1 and
// the record is the unbound one.
class BridgeTable {
public:
  BridgeTable() {
    api_.cameraColor = &scriptedCameraColor;
    pm::raw::detail::setFennicApiForTesting(&api_);
  }
  // The installed pointer refers to api_ inside this object, so it has to be withdrawn before the
  // member goes away.
  ~BridgeTable() { pm::raw::detail::setFennicApiForTesting(nullptr); }

private:
  pm::raw::FennicApi api_;
};

// No two elements of the two matrices are equal, so a swapped matrix or a transposed one cannot
// pass the comparisons.
const mgraw::Matrix3 kM1 = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
const mgraw::Matrix3 kM2 = {1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9};

FennicCameraColor bridgeRecord(int count) {
  FennicCameraColor c{};
  // The count is stored as given, but only two matrices are filled, so a count of 3 claims more
  // than the record holds.
  c.count = count;
  c.illuminant[0] = 17;
  c.illuminant[1] = 21;
  for (int k = 0; k < 9; ++k) {
    c.matrix[0][k] = kM1[size_t(k)];
    c.matrix[1][k] = kM2[size_t(k)];
  }
  c.wb[0] = 2.0;
  c.wb[1] = 1.0;
  c.wb[2] = 1.25;
  return c;
}

TEST(ProxyColour, BridgeDatabaseMatricesForOtherFormats) {
  BridgeTable table;
  for (int count : {2, 3}) { // a record claiming three still gives two
    gScripted = bridgeRecord(count);
    gScriptedStatus = 0;
    mgraw::RawImage image;
    image.format = mgraw::kFormatNef;
    // The flag is false, so the caller's coefficients are passed over. The bridge's (2, 1, 1.25)
    // give the neutral (1/2, 1, 1/1.25) = (0.5, 1, 0.8).
    const mgraw::ProxyColorModel m = mgraw::proxyColorModel("/x.nef", image, false, {1, 1, 1});
    EXPECT_EQ(m.source, 2);
    EXPECT_EQ(m.matrixCount, 2);
    EXPECT_EQ(m.illuminants[0], 17);
    EXPECT_EQ(m.illuminants[1], 21);
    EXPECT_EQ(m.colorMatrices[0], kM1);
    EXPECT_EQ(m.colorMatrices[1], kM2);
    EXPECT_DOUBLE_EQ(m.asShotNeutral[0], 0.5); // the bridge's coefficients
    EXPECT_DOUBLE_EQ(m.asShotNeutral[2], 0.8);
  }
}

TEST(ProxyColour, UnboundBridgeGivesTheGenericMatrix) {
  // No table: the library beside the tests may be bound, so use a table that fails like unbound.
  BridgeTable table;
  gScripted = FennicCameraColor{};
  gScripted.wb[0] = gScripted.wb[1] = gScripted.wb[2] = 1;
  gScriptedStatus = 1;
  mgraw::RawImage image;
  image.format = mgraw::kFormatCr2;
  // The caller's (3, 1, 3) would give a neutral of 1/3 in red and blue. With the flag false the
  // record's unit coefficients count, even though the status is a failure.
  const mgraw::ProxyColorModel m = mgraw::proxyColorModel("/x.cr2", image, false, {3, 1, 3});
  EXPECT_EQ(m.source, 3);
  EXPECT_EQ(m.matrixCount, 1);
  EXPECT_EQ(m.illuminants[0], 21);
  EXPECT_EQ(m.colorMatrices[0], mgraw::genericColorMatrix());
  EXPECT_EQ(m.asShotNeutral, (mgraw::Vec3{1, 1, 1}));
  // The generic matrix takes D65 to equal camera values.
  const mgraw::Vec3 cam =
      mgraw::multiply(m.colorMatrices[0], {0.3127 / 0.3290, 1, (1 - 0.3127 - 0.3290) / 0.3290});
  EXPECT_NEAR(cam[0], 1, 1e-9);
  EXPECT_NEAR(cam[2], 1, 1e-9);
}

TEST(ProxyColour, DngMatricesAndNeutral) {
  BridgeTable table;
  gScripted = bridgeRecord(2);
  gScriptedStatus = 0;
  mgraw::RawImage image;
  image.format = mgraw::kFormatDng;
  image.colour.illuminant1 = 17;
  image.colour.illuminant2 = 23;
  // Only the second matrix is present. Its light must move to the first slot with it, or a matrix
  // made for code 23, D50, would be taken for one made for light A.
  image.colour.colorMatrix2 = kM2;
  mgraw::ProxyColorModel m = mgraw::proxyColorModel("/x.dng", image, true, {2.0f, 1.0f, 1.6f});
  EXPECT_EQ(m.source, 1);
  EXPECT_EQ(m.matrixCount, 1);
  EXPECT_EQ(m.illuminants[0], 23); // placed first, with the second illuminant
  EXPECT_EQ(m.colorMatrices[0], kM2);
  EXPECT_DOUBLE_EQ(m.asShotNeutral[0], 0.5); // the caller's coefficients
  EXPECT_DOUBLE_EQ(m.asShotNeutral[1], 1);
  EXPECT_NEAR(m.asShotNeutral[2], 0.625, 1e-7); // 1.6 as a float

  // The file's neutral wins over the coefficients and is passed on unrounded; rounding waits until
  // the model is applied.
  image.colour.asShotNeutral = mgraw::Vec3{0.41234567, 1, 0.7};
  m = mgraw::proxyColorModel("/x.dng", image, true, {2.0f, 1.0f, 1.6f});
  EXPECT_EQ(m.asShotNeutral, (mgraw::Vec3{0.41234567, 1, 0.7})); // exactly, before rounding

  // The image's own coefficients come before the caller's.
  image.colour.asShotNeutral.reset();
  image.whiteBalance = std::array<float, 3>{4.0f, 2.0f, 1.0f};
  m = mgraw::proxyColorModel("/x.dng", image, true, {2.0f, 1.0f, 1.6f});
  // The neutral is green divided by each coefficient: (4, 2, 1) gives (2/4, 2/2, 2/1) = (0.5, 1,
  // 2). Plain reciprocals would leave green at 0.5.
  EXPECT_DOUBLE_EQ(m.asShotNeutral[0], 0.5);
  EXPECT_DOUBLE_EQ(m.asShotNeutral[2], 2.0);
}

TEST(ProxyColour, UnusableCoefficientsGiveAUnitNeutral) {
  BridgeTable table;
  gScripted = bridgeRecord(1);
  gScriptedStatus = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // One zero, NaN, infinite or negative coefficient spoils all three, so the neutral falls back to
  // ones as a whole. The choice of matrix is not affected.
  for (const std::array<float, 3> w : {std::array<float, 3>{2, 0, 1}, {nan, 1, 1}, {1, 1, inf}, {-1, 1, 1}}) {
    mgraw::RawImage image;
    const mgraw::ProxyColorModel m = mgraw::proxyColorModel("/x.arw", image, true, w);
    EXPECT_EQ(m.asShotNeutral, (mgraw::Vec3{1, 1, 1}));
    EXPECT_EQ(m.matrixCount, 1);
  }
}

TEST(ProxyColour, ApplyingRoundsToSixDecimalsAndDropsTheRest) {
  mgraw::ProxyColorModel m;
  m.source = 2;
  m.matrixCount = 2;
  m.illuminants = {17, 21};
  // The first two values lie just either side of a half at the sixth decimal: 123456.49 millionths
  // go down and 123456.51 go up. The third shows that a negative value rounds by the same
  // distance.
  m.colorMatrices[0] = {0.12345649, 0.12345651, -0.12345651, 1, 0, 0, 0, 0, 1};
  m.colorMatrices[1] = kM2;
  m.asShotNeutral = {0.41234567, 1, 0.7000004};
  mgraw::DngColorRecord record;
  // Exposure is independent of the colour model and must survive. The three fields after it
  // describe colour in other terms and would be mixed with the new matrices if they stayed.
  record.baselineExposure = 0.75;
  record.forwardMatrix1 = kM1;
  record.analogBalance = mgraw::Vec3{1, 1, 1};
  record.asShotWhiteXY = mgraw::XY{0.3, 0.3};
  mgraw::applyProxyColorModel(m, record);
  ASSERT_TRUE(record.colorMatrix1 && record.colorMatrix2);
  EXPECT_DOUBLE_EQ((*record.colorMatrix1)[0], 0.123456);
  EXPECT_DOUBLE_EQ((*record.colorMatrix1)[1], 0.123457);
  EXPECT_DOUBLE_EQ((*record.colorMatrix1)[2], -0.123457);
  EXPECT_EQ(record.illuminant1, 17);
  EXPECT_EQ(record.illuminant2, 21);
  EXPECT_DOUBLE_EQ((*record.asShotNeutral)[0], 0.412346);
  EXPECT_DOUBLE_EQ((*record.asShotNeutral)[2], 0.7);
  EXPECT_DOUBLE_EQ(record.baselineExposure, 0.75);
  EXPECT_FALSE(record.forwardMatrix1);
  EXPECT_FALSE(record.analogBalance);
  EXPECT_FALSE(record.asShotWhiteXY);

  // The record still holds two matrices from the call before, and m still has kM2 in its second
  // slot. The count decides, so the old matrix and its light must be cleared.
  m.matrixCount = 1;
  mgraw::applyProxyColorModel(m, record);
  EXPECT_FALSE(record.colorMatrix2);
  EXPECT_EQ(record.illuminant2, 0);
}

} // namespace
