// SPDX-License-Identifier: GPL-3.0-or-later
// The synthetic DNGs the threaded develop is checked on: every path of the float develop (2x2
// patterns in all four phases, a 6x6 pattern, linear RGB, with and without a colour matrix, moved
// active areas, crops, per-position black levels, highlights past the knee and the white level,
// hot photosites), at sizes that leave partial tiles and odd edges.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fennic_test {

struct DevelopFixture {
  std::string name;
  std::vector<std::string> args; // mkrawfixture arguments after --out
  bool all_orientations;         // also decoded under every orientation code
};

// Test names show the fixture's name, not its bytes.
inline void PrintTo(const DevelopFixture& fixture, std::ostream* out) {
  *out << fixture.name;
}

inline std::vector<DevelopFixture> developFixtures() {
  const std::vector<std::string> colour = {"--neutral", "0.55,1,0.7", "--matrix",
                                           "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"};
  auto with = [&](std::vector<std::string> args, bool matrix = true) {
    if (matrix) args.insert(args.end(), colour.begin(), colour.end());
    return args;
  };
  return {
      {"rggb", with({"--size",  "101x67",           "--black", "96",           "--white", "4095",
                     "--fill",  "700,1500,1100",    "--noise", "60",           "--patch", "10,8,30,20,3900",
                     "--patch", "50,30,20,25,5000", "--patch", "70,5,9,9,200", "--pixel", "33,41,4000",
                     "--pixel", "80,50,3800"}),
       true},
      {"grbg_active_crop",
       with({"--size", "96x70", "--cfa", "GRBG", "--black", "64", "--white", "4095", "--fill",
             "900,1700,1300", "--noise", "50", "--active", "3,1,91,67", "--crop", "2,3,80,57", "--patch",
             "20,20,15,11,3600"}),
       true},
      {"gbrg_four_blacks",
       with({"--size", "77x53", "--cfa", "GBRG", "--black", "100,200,300,400", "--white", "4100", "--fill4",
             "1100,1175,1250,1325", "--noise", "25", "--active", "1,3,73,49"}),
       false},
      {"bggr_no_matrix",
       {"--size", "64x45", "--cfa", "BGGR", "--black", "32", "--white", "1023", "--fill", "300,500,400",
        "--noise", "20", "--neutral", "0.5,1,0.8", "--patch", "5,5,10,10,1200"},
       false},
      {"six_by_six",
       with({"--size", "98x67", "--cfa", "GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG", "--black", "128", "--white",
             "4095", "--fill", "800,1600,1200", "--noise", "45", "--active", "2,1,94,64", "--crop",
             "1,2,88,59", "--patch", "30,20,12,12,3950"}),
       true},
      {"linear",
       with({"--size", "83x61", "--linear", "--black", "64", "--white", "4095", "--fill", "900,1400,1200",
             "--noise", "40", "--crop", "3,2,75,55", "--patch", "10,10,20,12,4000"}),
       true},
  };
}

} // namespace fennic_test
