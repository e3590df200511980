// SPDX-License-Identifier: GPL-3.0-or-later
// pm::model::orientationOf answered by a folder model that has listed a folder: the listed photo
// turned by its sidecar, any other path upright.
#include "model/orientation_service.h"
#include "tests/model/folder_manager_fixture.h"

namespace pm::model::testing {
namespace {

// Checks which photos get a turn when the folder model answers orientationOf: sidecars go into two
// folders, the model lists one of them, and the answers are read while the service is installed.
class ModelOrientation : public ModelFixture {};

TEST_F(ModelOrientation, ListedPhotosAreTurnedByTheirSidecar) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool needed";
  const std::string dir = makePhotoFolder("turned", 2);
  const std::string elsewhere = makePhotoFolder("elsewhere", 1);
  std::string out;
  // The folder that stays unlisted gets the same sidecar, so its upright answer below is not due
  // to a missing one.
  for (const std::string& folder : {dir, elsewhere})
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-n", "-o", folder + "/IMG_0001.xmp",
                             "-XMP-tiff:Orientation=6", folder + "/IMG_0001.jpg"},
                            &out),
              0)
        << out;
  model->navigateTo(dir);
  settle();
  ASSERT_EQ(model->images().size(), 2u);

  FolderModelOrientation answer(
      [this](std::string_view path) { return model->imageForPath(pm::path::key(path)) != nullptr; });
  pm::services::install(&answer);
  const Orientation listed = orientationOf(dir + "/IMG_0001.jpg");
  const Orientation upright = orientationOf(dir + "/IMG_0002.jpg");
  const Orientation unknown = orientationOf(elsewhere + "/IMG_0001.jpg");
  // The installed object is a local, so it is withdrawn before the test returns; the cast tells
  // install which service the null is for.
  pm::services::install(static_cast<pm::services::FolderModel*>(nullptr));
  EXPECT_FALSE(listed.mirrored);
  EXPECT_EQ(listed.quarterTurns, 1);
  EXPECT_EQ(upright.quarterTurns, 0);
  EXPECT_FALSE(unknown.mirrored);
  EXPECT_EQ(unknown.quarterTurns, 0) << "the model holds no facts of a file it has not listed";
}

} // namespace
} // namespace pm::model::testing
