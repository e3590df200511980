// SPDX-License-Identifier: GPL-3.0-or-later
// `pmtool export` as a photographer runs it, beside the yardsticks on the same cores: the program
// and each yardstick run under one taskset (4 cores, or all this process may use when fewer), so
// that a loaded machine weighs on both alike, alternated, the median of 3 runs kept.
//   - 50 JPEGs of 24 megapixels (made by ImageMagick) as a photographer's folder holds them: a
//     tenth carry an sRGB profile (Argyll's copy of HP's "sRGB IEC61966-2.1" and colord's "sRGB"
//     as Little CMS writes it), a tenth a Display P3 one, the rest none; to full-size JPEG at 0.85
//     against `vips copy` (one process a photo, as many at once as cores): wall time and CPU
//     time, goals at most 1.0, and the export's peak resident memory, goal at most 400 MiB (vips
//     copy's printed beside it); then the same on every core this process may use, peak memory
//     at most 512 MiB;
//   - one sRGB-profiled JPEG (each kind) against the same file with its profile stripped: CPU
//     time, goal at most 1.5 (a Display P3 one asked for sRGB printed beside it);
//   - 10 of them to TIFF against `vips copy` to .tif with each file then synced (`sync -d`), as the
//     export syncs its own before naming it: goal at most 1.0 (the plain copy's ratio beside it);
//   - the cores the 50-photo export keeps busy (its CPU time over wall time × cores): goal at
//     least 0.8; beside it what the machine gave vips on the same cores, and the cores the export's
//     threads ask for (ready to run), which a loaded machine does not lower;
//   - a 24-megapixel DNG with a typical edit in its sidecar to a full-size JPEG against
//     darktable-cli on the same file: CPU time with the RAW helper's (pmtool waits for it, so its
//     rusage holds it), goal at most 0.33.
// A yardstick that is not installed is named and its line left out (libvips-tools comes with
// scripts/setup.sh, darktable-cli with bench/develop/install_peers.sh).
#pragma once

#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pm::bench::pmtool_export {

constexpr int kJpegs = 50, kTiffs = 10, kRuns = 3, kMostCores = 4;
constexpr double kJpegGoal = 1.0, kTiffGoal = 1.0, kBusyGoal = 0.8, kRawGoal = 0.33, kProfiledGoal = 1.5;
// The export's peak resident memory, in MiB, on the bench's cores and on all of them.
constexpr double kJpegMemoryGoal = 400, kAllCoresMemoryGoal = 512;

// The published profiles the set's photos carry (argyll-ref and colord-data), and how many of
// the 50 carry each: a tenth sRGB of the two kinds, a tenth Display P3.
struct SetProfile {
  const char* name;
  const char* path;
  int photos;
};
constexpr SetProfile kSetProfiles[] = {
    {"hp_srgb", "/usr/share/color/argyll/ref/sRGB.icm", 3},
    {"colord_srgb", "/usr/share/color/icc/colord/sRGB.icc", 2},
    {"display_p3", "/usr/share/color/argyll/ref/DisplayP3.icm", 5},
};

// The typical edit of pmtool develop --preset typical, as a sidecar writes it.
constexpr const char* kTypicalSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
    "crs:HasSettings=\"True\" crs:Exposure2012=\"+0.35\" crs:Contrast2012=\"+15\" crs:Highlights2012=\"-40\" "
    "crs:Shadows2012=\"+30\" crs:Whites2012=\"+10\" crs:Blacks2012=\"-10\" crs:Saturation=\"+10\" "
    "crs:Clarity2012=\"+20\" crs:Sharpness=\"40\" crs:SharpenRadius=\"+1.0\" crs:SharpenDetail=\"25\" "
    "crs:ColorNoiseReduction=\"25\"><crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>64, "
    "54</rdf:li>"
    "<rdf:li>191, 201</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurvePV2012></rdf:Description>"
    "</rdf:RDF></x:xmpmeta>\n";

struct Fixtures {
  std::string folder, cpus, pmtool;
  int cores = 1;
  std::string allCpus; // every core this process may use
  int allCores = 1;
  std::vector<std::string> jpegs;
  std::string plain;                    // the photo without a profile
  std::vector<std::string> profiledOne; // one photo of each profile, in kSetProfiles' order
  std::vector<std::string> missingProfiles;
  std::string dng;
};

inline bool onPath(const char* program) {
  return spawn({"sh", "-c", std::string("command -v ") + program}, "/dev/null", true) == 0;
}

inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one.empty() ? "unknown" : one + " (1 min), " + five + " (5 min)";
}

// The first cores this process may run on, at most kMostCores, as taskset's list; and all of them.
inline void pickCores(Fixtures& f) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_SET(0, &allowed);
  f.cores = 0;
  f.allCores = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      if (f.cores < kMostCores) {
        f.cpus += (f.cpus.empty() ? "" : ",") + std::to_string(cpu);
        ++f.cores;
      }
      f.allCpus += (f.allCpus.empty() ? "" : ",") + std::to_string(cpu);
      ++f.allCores;
    }
}

// One 24-megapixel camera-like JPEG (a fractal with grain, 4:2:0, with the tags a camera writes),
// a copy of it for each published profile with the profile put in by exiftool, each linked under
// as many of the 50 names as the profile has photos and the plain one under the rest (spread
// through the set, as a folder mixes them), and the DNG with its sidecar; false when ImageMagick
// is missing. A profile not installed leaves its photos plain (named in the table).
inline bool makeFixtures(const std::string& scratch, Fixtures& f) {
  f.folder = scratch + "/pmtool_export";
  std::filesystem::create_directories(f.folder + "/in");
  std::filesystem::create_directories(f.folder + "/one");
  f.pmtool = selfDir() + "/pmtool";
  pickCores(f);
  f.plain = f.folder + "/one/plain.jpg";
  if (spawn({"convert", "-size", "1500x1000", "-seed", "7", "plasma:fractal", "-resize", "6000x4000!",
             "-attenuate", "0.3", "+noise", "Gaussian", "-sampling-factor", "2x2", "-quality", "92",
             f.plain}) != 0)
    return false;
  spawn({"exiftool", "-q", "-overwrite_original", "-Make=Nikon", "-Model=D850", "-Artist=A Photographer",
         "-DateTimeOriginal=2026:05:01 10:00:00", "-GPSLatitude=45.5", "-GPSLatitudeRef=N", f.plain},
        "/dev/null", true);
  std::vector<std::string> sources; // the file behind each of the 50 names
  for (const SetProfile& p : kSetProfiles) {
    std::string file = f.plain;
    if (std::filesystem::exists(p.path)) {
      file = f.folder + "/one/" + p.name + ".jpg";
      std::filesystem::copy_file(f.plain, file);
      spawn({"exiftool", "-q", "-overwrite_original", std::string("-ICC_Profile<=") + p.path, file},
            "/dev/null", true);
    } else {
      f.missingProfiles.push_back(p.path);
    }
    f.profiledOne.push_back(file);
    for (int i = 0; i < p.photos; ++i) sources.push_back(file);
  }
  // The profiled photos every fifth name from the third on, the plain one between them.
  std::vector<std::string> names(kJpegs, f.plain);
  for (size_t i = 0; i < sources.size() && 2 + 5 * i < names.size(); ++i) names[2 + 5 * i] = sources[i];
  for (int i = 0; i < kJpegs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/in/photo_%02d.jpg", i);
    f.jpegs.push_back(f.folder + name);
    std::filesystem::create_hard_link(names[size_t(i)], f.jpegs.back());
  }
  f.dng = f.folder + "/raw/edited.dng";
  std::filesystem::create_directories(f.folder + "/raw");
  spawn({selfDir() + "/mkrawfixture", "--out", f.dng, "--size", "6000x4000", "--noise", "40", "--fill",
         "1500,2600,1100", "--make", "Nikon", "--model", "D850"});
  std::ofstream(f.folder + "/raw/edited.xmp") << kTypicalSidecar;
  return true;
}

inline std::string freshFolder(const Fixtures& f, const std::string& name) {
  const std::string folder = f.folder + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// pmtool export of the files into a fresh folder on the cores (the bench's, or those given), in
// the photos' own colours or those asked.
inline ChildRun pmtoolRun(const Fixtures& f, const std::vector<std::string>& files, const char* format,
                          const std::string& cpus = {}, const char* colorSpace = "own") {
  std::vector<std::string> args{"taskset",     "-c",        cpus.empty() ? f.cpus : cpus,
                                f.pmtool,      "export",    "--format",
                                format,        "--quality", "0.85",
                                "--long-edge", "full",      "--color-space",
                                colorSpace,    "--into",    freshFolder(f, "ours")};
  args.insert(args.end(), files.begin(), files.end());
  // The export's own peak: wait4's would count this process's memory at the spawn.
  const ChildRun run = spawnMeasuredOwnPeak(args);
  freshFolder(f, "ours"); // a full-size TIFF is 72 MB: none kept on the disk between runs
  return run;
}

// `vips copy` of every file into a fresh folder: one process a photo, as many at once as cores,
// each on the cores; the wall time from the first start to the last end, the CPU time of all.
// With synced, each copy is followed by `sync -d` of its file, so that its bytes are on the disk
// before the next photo begins, as the export's are before it names a file.
inline ChildRun vipsRun(const Fixtures& f, const std::vector<std::string>& files, const char* suffix,
                        bool synced = false, bool allCores = false) {
  const std::string out = freshFolder(f, "vips");
  const std::string& cpus = allCores ? f.allCpus : f.cpus;
  const int cores = allCores ? f.allCores : f.cores;
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<double> cpu(size_t(cores), 0), peak(size_t(cores), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < cores; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = next++; i < files.size(); i = next++) {
        const std::string target = out + "/" + std::filesystem::path(files[i]).stem().string() + suffix;
        const ChildRun run = spawnMeasuredOwnPeak({"taskset", "-c", cpus, "vips", "copy", files[i], target});
        if (run.status != 0) ok = false;
        cpu[size_t(t)] += run.cpuSeconds;
        peak[size_t(t)] = std::max(peak[size_t(t)], run.peakRssBytes);
        if (synced) {
          const ChildRun sync = spawnMeasured({"taskset", "-c", cpus, "sync", "-d", target});
          if (sync.status != 0) ok = false;
          cpu[size_t(t)] += sync.cpuSeconds;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  freshFolder(f, "vips");
  ChildRun all;
  all.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (double c : cpu) all.cpuSeconds += c;
  all.peakRssBytes = *std::max_element(peak.begin(), peak.end()); // of one process a photo
  all.status = ok ? 0 : 1;
  return all;
}

inline ChildRun darktableRun(const Fixtures& f) {
  const std::string out = freshFolder(f, "darktable");
  std::filesystem::create_directories(out + "/config");
  return spawnMeasured({"taskset", "-c", f.cpus, "darktable-cli", f.dng, out + "/edited.jpg", "--core",
                        "--configdir", out + "/config", "--disable-opencl"});
}

struct Medians {
  double wall = NAN, cpu = NAN, peakMiB = NAN;
};

// The medians of runs that all succeeded; NaN when one failed.
inline Medians mediansOf(const std::vector<ChildRun>& runs) {
  std::vector<double> wall, cpu, peak;
  for (const ChildRun& r : runs) {
    if (r.status != 0) return {};
    wall.push_back(r.wallSeconds);
    cpu.push_back(r.cpuSeconds);
    peak.push_back(r.peakRssBytes / (1024.0 * 1024.0));
  }
  return {median(wall), median(cpu), median(peak)};
}

// Runs run while sampling the threads of this process and its children that are ready to run (at
// most one a core), and gives their mean over cores.
using AskedShare = std::function<double(int cores, const std::function<void()>& run)>;

inline void printTable(const std::string& scratch, const AskedShare& askedShare) {
  std::printf("\npmtool export beside the yardsticks (load average before: %s)\n", loadAverage().c_str());
  Fixtures f;
  if (!makeFixtures(scratch, f)) {
    std::printf("  ImageMagick is missing: no 24-megapixel JPEGs, nothing run\n");
    goalNotMeasured("pmtool export of 50 JPEGs to full JPEG / vips copy (wall)", GoalKind::atMost, kJpegGoal,
                    "ImageMagick missing");
    return;
  }
  const bool vips = onPath("vips"), darktable = onPath("darktable-cli");
  const std::vector<std::string> tiffs(f.jpegs.begin(), f.jpegs.begin() + kTiffs);
  std::vector<ChildRun> oursJpeg, vipsJpeg, oursAll, vipsAll, oursTiff, vipsTiff, vipsTiffSynced, oursRaw,
      peerRaw, stripped, wideToSRGB;
  std::vector<std::vector<ChildRun>> profiled(f.profiledOne.size());
  std::vector<double> asked;
  for (int run = 0; run < kRuns; ++run) {
    ChildRun jpegRun;
    asked.push_back(askedShare(f.cores, [&] { jpegRun = pmtoolRun(f, f.jpegs, "jpeg"); }));
    oursJpeg.push_back(jpegRun);
    if (vips) vipsJpeg.push_back(vipsRun(f, f.jpegs, ".jpg[Q=85]"));
    oursAll.push_back(pmtoolRun(f, f.jpegs, "jpeg", f.allCpus));
    if (vips) vipsAll.push_back(vipsRun(f, f.jpegs, ".jpg[Q=85]", false, true));
    stripped.push_back(pmtoolRun(f, {f.plain}, "jpeg"));
    for (size_t p = 0; p < f.profiledOne.size(); ++p)
      profiled[p].push_back(pmtoolRun(f, {f.profiledOne[p]}, "jpeg"));
    wideToSRGB.push_back(pmtoolRun(f, {f.profiledOne.back()}, "jpeg", {}, "srgb"));
    oursTiff.push_back(pmtoolRun(f, tiffs, "tiff"));
    if (vips) vipsTiff.push_back(vipsRun(f, tiffs, ".tif"));
    if (vips) vipsTiffSynced.push_back(vipsRun(f, tiffs, ".tif", true));
    oursRaw.push_back(pmtoolRun(f, {f.dng}, "jpeg"));
    if (darktable) peerRaw.push_back(darktableRun(f));
  }
  const Medians oj = mediansOf(oursJpeg), vj = mediansOf(vipsJpeg), oa = mediansOf(oursAll),
                va = mediansOf(vipsAll), ot = mediansOf(oursTiff), vt = mediansOf(vipsTiff),
                vts = mediansOf(vipsTiffSynced), orw = mediansOf(oursRaw), pr = mediansOf(peerRaw),
                bare = mediansOf(stripped), wide = mediansOf(wideToSRGB);
  std::printf("  on %d cores (taskset -c %s), median of %d alternated runs; load average after: %s\n",
              f.cores, f.cpus.c_str(), kRuns, loadAverage().c_str());
  for (const std::string& missing : f.missingProfiles)
    std::printf("  %s is missing (argyll-ref, colord-data): its photos carry no profile\n", missing.c_str());
  std::printf("  %-52s %9s %9s %9s\n", "", "wall s", "CPU s", "peak MiB");
  auto row = [](const std::string& name, const Medians& m) {
    if (std::isnan(m.wall)) {
      std::printf("  %-52s %9s %9s %9s\n", name.c_str(), "failed", "-", "-");
    } else {
      std::printf("  %-52s %9.2f %9.2f %9.0f\n", name.c_str(), m.wall, m.cpu, m.peakMiB);
    }
  };
  row("pmtool export, 50 JPEGs to full-size JPEG", oj);
  if (vips) row("vips copy, the same 50", vj);
  const std::string all = " (" + std::to_string(f.allCores) + " cores)";
  row("pmtool export, the 50 on every core" + all, oa);
  if (vips) row("vips copy, the same 50 on every core" + all, va);
  row("pmtool export, one JPEG without a profile", bare);
  std::vector<Medians> one;
  for (size_t p = 0; p < f.profiledOne.size(); ++p) {
    one.push_back(mediansOf(profiled[p]));
    row(std::string("pmtool export, the same with ") + kSetProfiles[p].name, one.back());
  }
  row(std::string("pmtool export, the ") + kSetProfiles[std::size(kSetProfiles) - 1].name + " one to sRGB",
      wide);
  row("pmtool export, 10 JPEGs to TIFF", ot);
  if (vips) row("vips copy, the same 10 to .tif", vt);
  if (vips) row("vips copy to .tif, each file synced", vts);
  row("pmtool export, DNG with a typical edit to JPEG", orw);
  if (darktable) row("darktable-cli, the same DNG", pr);
  if (!vips) std::printf("  vips is missing (libvips-tools): the vips lines are left out\n");
  if (!darktable)
    std::printf("  darktable-cli is missing (bench/develop/install_peers.sh): its line is left out\n");

  // vips copy's peak is one process's, of a photo; the export holds its run's photos at once.
  goalAtMost("pmtool export of 50 JPEGs to full JPEG, peak memory (MiB)", oj.peakMiB, kJpegMemoryGoal);
  goalAtMost("pmtool export of 50 JPEGs to full JPEG on every core, peak memory (MiB)", oa.peakMiB,
             kAllCoresMemoryGoal);
  // The sRGB kinds: their profiles change nothing, so they cost what the plain photo does.
  double worstProfiled = NAN;
  for (size_t p = 0; p < one.size(); ++p)
    if (std::string(kSetProfiles[p].name).find("srgb") != std::string::npos)
      worstProfiled = std::isnan(worstProfiled) ? one[p].cpu : std::max(worstProfiled, one[p].cpu);
  goalAtMost("pmtool export of one sRGB-profiled JPEG / the same stripped (CPU)", worstProfiled / bare.cpu,
             kProfiledGoal);
  std::printf("  pmtool export of one Display P3 JPEG to sRGB / the same stripped (CPU): %.2f\n",
              wide.cpu / bare.cpu);
  if (vips) {
    goalAtMost("pmtool export of 50 JPEGs to full JPEG / vips copy (wall)", oj.wall / vj.wall, kJpegGoal);
    goalAtMost("pmtool export of 50 JPEGs to full JPEG / vips copy (CPU)", oj.cpu / vj.cpu, kJpegGoal);
    std::printf("  on every core: pmtool export / vips copy %.2f (wall), %.2f (CPU)\n", oa.wall / va.wall,
                oa.cpu / va.cpu);
    // The export syncs each picture before it takes its name (a power cut then leaves no empty or
    // partial file under it); vips leaves its files in the page cache, where 720 MB of TIFF cost it
    // nothing of the disk's time. The goal is held against vips giving the same guarantee; the
    // ratio to the plain copy is printed beside it.
    goalAtMost("pmtool export of 10 JPEGs to TIFF / vips copy with each file synced (wall)",
               ot.wall / vts.wall, kTiffGoal);
    std::printf("  pmtool export of 10 JPEGs to TIFF / vips copy left unsynced (wall): %.2f\n",
                ot.wall / vt.wall);
  } else {
    goalNotMeasured("pmtool export of 50 JPEGs to full JPEG / vips copy (wall)", GoalKind::atMost, kJpegGoal,
                    "vips not installed");
    goalNotMeasured("pmtool export of 50 JPEGs to full JPEG / vips copy (CPU)", GoalKind::atMost, kJpegGoal,
                    "vips not installed");
    goalNotMeasured("pmtool export of 10 JPEGs to TIFF / vips copy with each file synced (wall)",
                    GoalKind::atMost, kTiffGoal, "vips not installed");
  }
  // What the machine gave the yardstick on the same cores: a loaded machine lowers both alike.
  if (vips)
    std::printf("  cores busy on the same cores: pmtool export %.2f, vips copy %.2f\n",
                oj.cpu / (oj.wall * f.cores), vj.cpu / (vj.wall * f.cores));
  std::printf("  cores the 50-photo export asks for (threads ready to run, at most one a core, sampled every "
              "20 ms / cores): %.2f (what it keeps busy on cores of its own)\n",
              median(asked));
  goalAtLeast("pmtool export of 50 JPEGs, cores busy (CPU / wall x cores)", oj.cpu / (oj.wall * f.cores),
              kBusyGoal);
  if (darktable) {
    goalAtMost("pmtool export of an edited DNG / darktable-cli (CPU, helper counted)", orw.cpu / pr.cpu,
               kRawGoal);
    std::printf("  pmtool export of an edited DNG / darktable-cli (peak memory): %.2f\n",
                orw.peakMiB / pr.peakMiB);
  } else {
    goalNotMeasured("pmtool export of an edited DNG / darktable-cli (CPU, helper counted)", GoalKind::atMost,
                    kRawGoal, "darktable-cli not installed");
  }
}

} // namespace pm::bench::pmtool_export
