// SPDX-License-Identifier: GPL-3.0-or-later
// Lens questions from eight threads while the file list changes under them, and the looks list
// computed by eight threads at once: every answer must be one a single thread could have had.
#include "raw/lens_matching.h"
#include "raw/looks.h"
#include "tests/raw/lens_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace lt = pm::test::lens;

constexpr int kThreads = 8;

// Two databases that answer the same question differently.
std::string databaseBody(const std::string& tag, float k1, float crop) {
  std::string body = "<camera><maker>Acme</maker><model>Acme Q10</model><mount>Acme Q</mount><cropfactor>" +
                     std::to_string(crop) + "</cropfactor></camera>\n";
  for (int i = 0; i < 50; ++i) // filler lenses, so a load takes a while
    body += "<lens><maker>Filler</maker><model>Filler " + std::to_string(i) + "mm f/4</model></lens>\n";
  body += "<lens><maker>Acme</maker><model>Acme Zoom " + tag +
          " 24-70mm f/2.8</model><mount>Acme Q</mount><calibration><distortion model=\"poly3\" focal=\"24\" "
          "k1=\"" +
          std::to_string(k1) + "\"/></calibration></lens>\n";
  return body;
}

TEST(LensConcurrency, QuestionsDuringSetFiles) {
  const std::string dir = pm::test::makeTempDir("lensdb");
  const std::vector<std::string> listA = {
      lt::writeDatabase(dir, "lensfun-a.xml", databaseBody("A", 0.1f, 1.5f))};
  const std::vector<std::string> listB = {
      lt::writeDatabase(dir, "lensfun-b.xml", databaseBody("B", 0.2f, 2.f)), dir + "/lensfun-missing.xml"};
  JWLensDBSetFiles(listA);

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, questions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      JWLensExifRecord q;
      q.cameraMake = "Acme";
      q.cameraModel = "Acme Q10";
      q.lensModel = "Acme Zoom 24-70mm f/2.8";
      q.focalLength = 35;
      while (!stop.load()) {
        const std::string name = JWLensDBAutoMatchLens(q);
        const float crop = JWLensDBCameraCropFactor(q);
        const auto p =
            JWLensDBProfile(name.empty() ? "Acme Zoom A 24-70mm f/2.8" : name, 35, 4, crop, 1, 1, 1);
        const bool nameOk = name == "Acme Zoom A 24-70mm f/2.8" || name == "Acme Zoom B 24-70mm f/2.8";
        const bool cropOk = crop == 1.5f || crop == 2.f;
        // The profile comes from the database of that moment: A's or B's lens, or none when the
        // name is the other database's and the list changed in between.
        const bool profileOk = !p.hasDistortion || p.distortion[0] == 0.1f || p.distortion[0] == 0.2f;
        if (!nameOk || !cropOk || !profileOk) failures.fetch_add(1);
        if (JWLensDBDisplayText(q, name).empty()) failures.fetch_add(1);
        questions.fetch_add(1);
        (void)t;
      }
    });
  }
  for (int round = 0; round < 200; ++round) JWLensDBSetFiles(round % 2 ? listA : listB);
  while (questions.load() < 400) std::this_thread::yield();
  for (int round = 0; round < 200; ++round) {
    JWLensDBSetFiles(round % 2 ? listA : listB);
    JWLensDBSetFolder(round % 3 ? dir : std::string());
  }
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(LensConcurrency, LooksListComputedOnceForAllThreads) {
  const std::string dir = pm::test::makeTempDir("looks");
  for (int i = 0; i < 20; ++i)
    pm::test::writeFile(dir + "/look" + std::to_string(i) + ".xmp",
                        "<rdf:Description xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                        "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                        "crs:PresetType=\"Look\" crs:ConvertToGrayscale=\"True\"/>\n");
  {
    std::lock_guard lock(pm::looks::lookFoldersMutex());
    pm::looks::lookFolders = {dir};
  }
  std::vector<std::thread> threads;
  std::vector<std::vector<pm::looks::LookPreset>> seen(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      seen[t] = pm::looks::presets();
      (void)pm::looks::pathForName("look3", "Any");
    });
  for (auto& th : threads) th.join();
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), 20u);
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].path, seen[0][i].path); // one stored list
  }
}

} // namespace
