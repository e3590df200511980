// SPDX-License-Identifier: GPL-3.0-or-later
// DNGs of real photos (the desktop's wallpapers) under a known light, for the white-balance tests:
// the photo as a grey scene, as it is, or lit warmer or cooler than the camera's As Shot white
// says, written by mkrawfixture with that white and a colour matrix.
#pragma once

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace pm::test::raw_scenes {

enum class Light { grey, asShot, warm, cool };

// The wallpaper folder's 1280 × 1024 picture; empty when the wallpapers are not installed.
inline std::string wallpaper(const std::string& folder) {
  const std::string path = "/usr/share/wallpapers/" + folder + "/contents/images/1280x1024.jpg";
  return std::filesystem::exists(path) ? path : std::string();
}

// Writes dir/name, the wallpaper under the light, at width × height photosites; false when a tool
// failed (what it said in *output).
inline bool writeScene(const std::string& dir, const std::string& name, const std::string& folder,
                       Light light, int width, int height, std::string* output) {
  const std::string ppm = dir + "/" + name + ".ppm",
                    size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> convert = {"convert", wallpaper(folder), "-strip", "-resize", size + "!"};
  // Lights as gains on linear light, none above 1, so that the light clips no channel the photo did
  // not: warm keeps red and dims blue most, cool the other way round.
  const std::vector<std::string> linear = {"-colorspace", "RGB"}, back = {"+channel", "-colorspace", "sRGB"};
  std::vector<std::string> scene;
  if (light == Light::grey) scene = {"-colorspace", "Gray", "-colorspace", "sRGB", "-type", "TrueColor"};
  if (light == Light::warm)
    scene = {"-channel", "G", "-evaluate", "multiply", "0.77",
             "-channel", "B", "-evaluate", "multiply", "0.54"};
  if (light == Light::cool)
    scene = {"-channel", "R", "-evaluate", "multiply", "0.58",
             "-channel", "G", "-evaluate", "multiply", "0.77"};
  if (light == Light::warm || light == Light::cool) {
    convert.insert(convert.end(), linear.begin(), linear.end());
    convert.insert(convert.end(), scene.begin(), scene.end());
    convert.insert(convert.end(), back.begin(), back.end());
  } else {
    convert.insert(convert.end(), scene.begin(), scene.end());
  }
  convert.insert(convert.end(), {"-depth", "8", ppm});
  if (run(convert, output) != 0) return false;
  const int made = run({binPath("mkrawfixture"), "--out", dir + "/" + name, "--size", size, "--picture", ppm,
                        "--neutral", "0.5,1,0.6667", "--matrix", "1,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6"},
                       output);
  std::filesystem::remove(ppm);
  return made == 0;
}

// What Auto must give for a scene under the light: Temperature and Tint inside the sliders' range,
// As Shot within 5 for a grey scene, a warm light cooled and a cool one warmed.
inline void expectBalanced(Light light, double temperature, double tint) {
  EXPECT_LT(std::fabs(temperature), 100) << "Temperature at the slider's end";
  EXPECT_LT(std::fabs(tint), 100) << "Tint at the slider's end";
  if (light == Light::grey) {
    EXPECT_LE(std::fabs(temperature), 5);
    EXPECT_LE(std::fabs(tint), 5);
  }
  if (light == Light::warm) {
    EXPECT_LT(temperature, 0) << "a warm light is cooled";
  }
  if (light == Light::cool) {
    EXPECT_GT(temperature, 0) << "a cool light is warmed";
  }
}

} // namespace pm::test::raw_scenes
