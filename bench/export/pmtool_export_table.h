// SPDX-License-Identifier: GPL-3.0-or-later
// `pmtool export` as a photographer runs it, beside the yardsticks on the same cores: the program
// and each yardstick run under one taskset (4 cores, or all this process may use when fewer), so
// that a loaded machine weighs on both alike, alternated, the median of 3 runs kept.
//   - 50 JPEGs of 24 megapixels (made by ImageMagick) to full-size JPEG at 0.85 against
//     `vips copy` (one process a photo, as many at once as cores): wall time, goal at most 1.0,
//     and the export's peak resident memory, goal at most 400 MiB (vips copy's printed beside it);
//   - 10 of them to TIFF against `vips copy` to .tif with each file then synced (`sync -d`), as the
//     export syncs its own before naming it: goal at most 1.5 (the plain copy's ratio beside it);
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
#include <string>
#include <thread>
#include <vector>

namespace pm::bench::pmtool_export {

constexpr int kJpegs = 50, kTiffs = 10, kRuns = 3, kMostCores = 4;
constexpr double kJpegGoal = 1.0, kTiffGoal = 1.5, kBusyGoal = 0.8, kRawGoal = 0.33;
// The export's peak resident memory, in MiB.
constexpr double kJpegMemoryGoal = 400;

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
  std::vector<std::string> jpegs;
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

// The first cores this process may run on, at most kMostCores, as taskset's list.
inline void pickCores(Fixtures& f) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_SET(0, &allowed);
  f.cores = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && f.cores < kMostCores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      f.cpus += (f.cpus.empty() ? "" : ",") + std::to_string(cpu);
      ++f.cores;
    }
}

// One 24-megapixel camera-like JPEG (a fractal with grain, 4:2:0, with the tags a camera writes)
// linked under 50 names, and the DNG with its sidecar; false when ImageMagick is missing.
inline bool makeFixtures(const std::string& scratch, Fixtures& f) {
  f.folder = scratch + "/pmtool_export";
  std::filesystem::create_directories(f.folder + "/in");
  f.pmtool = selfDir() + "/pmtool";
  pickCores(f);
  const std::string first = f.folder + "/in/photo_00.jpg";
  if (spawn({"convert", "-size", "1500x1000", "-seed", "7", "plasma:fractal", "-resize", "6000x4000!",
             "-attenuate", "0.3", "+noise", "Gaussian", "-sampling-factor", "2x2", "-quality", "92",
             first}) != 0)
    return false;
  spawn({"exiftool", "-q", "-overwrite_original", "-Make=Nikon", "-Model=D850", "-Artist=A Photographer",
         "-DateTimeOriginal=2026:05:01 10:00:00", "-GPSLatitude=45.5", "-GPSLatitudeRef=N", first},
        "/dev/null", true);
  f.jpegs.push_back(first);
  for (int i = 1; i < kJpegs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/in/photo_%02d.jpg", i);
    f.jpegs.push_back(f.folder + name);
    std::filesystem::create_hard_link(first, f.jpegs.back());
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

// pmtool export of the files into a fresh folder on the cores.
inline ChildRun pmtoolRun(const Fixtures& f, const std::vector<std::string>& files, const char* format) {
  std::vector<std::string> args{"taskset",
                                "-c",
                                f.cpus,
                                f.pmtool,
                                "export",
                                "--format",
                                format,
                                "--quality",
                                "0.85",
                                "--long-edge",
                                "full",
                                "--into",
                                freshFolder(f, "ours")};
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
                        bool synced = false) {
  const std::string out = freshFolder(f, "vips");
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<double> cpu(size_t(f.cores), 0), peak(size_t(f.cores), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < f.cores; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = next++; i < files.size(); i = next++) {
        const std::string target = out + "/" + std::filesystem::path(files[i]).stem().string() + suffix;
        const ChildRun run =
            spawnMeasuredOwnPeak({"taskset", "-c", f.cpus, "vips", "copy", files[i], target});
        if (run.status != 0) ok = false;
        cpu[size_t(t)] += run.cpuSeconds;
        peak[size_t(t)] = std::max(peak[size_t(t)], run.peakRssBytes);
        if (synced) {
          const ChildRun sync = spawnMeasured({"taskset", "-c", f.cpus, "sync", "-d", target});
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
  std::vector<ChildRun> oursJpeg, vipsJpeg, oursTiff, vipsTiff, vipsTiffSynced, oursRaw, peerRaw;
  std::vector<double> asked;
  for (int run = 0; run < kRuns; ++run) {
    ChildRun jpegRun;
    asked.push_back(askedShare(f.cores, [&] { jpegRun = pmtoolRun(f, f.jpegs, "jpeg"); }));
    oursJpeg.push_back(jpegRun);
    if (vips) vipsJpeg.push_back(vipsRun(f, f.jpegs, ".jpg[Q=85]"));
    oursTiff.push_back(pmtoolRun(f, tiffs, "tiff"));
    if (vips) vipsTiff.push_back(vipsRun(f, tiffs, ".tif"));
    if (vips) vipsTiffSynced.push_back(vipsRun(f, tiffs, ".tif", true));
    oursRaw.push_back(pmtoolRun(f, {f.dng}, "jpeg"));
    if (darktable) peerRaw.push_back(darktableRun(f));
  }
  const Medians oj = mediansOf(oursJpeg), vj = mediansOf(vipsJpeg), ot = mediansOf(oursTiff),
                vt = mediansOf(vipsTiff), vts = mediansOf(vipsTiffSynced), orw = mediansOf(oursRaw),
                pr = mediansOf(peerRaw);
  std::printf("  on %d cores (taskset -c %s), median of %d alternated runs; load average after: %s\n",
              f.cores, f.cpus.c_str(), kRuns, loadAverage().c_str());
  std::printf("  %-46s %9s %9s %9s\n", "", "wall s", "CPU s", "peak MiB");
  auto row = [](const char* name, const Medians& m) {
    if (std::isnan(m.wall)) {
      std::printf("  %-46s %9s %9s %9s\n", name, "failed", "-", "-");
    } else {
      std::printf("  %-46s %9.2f %9.2f %9.0f\n", name, m.wall, m.cpu, m.peakMiB);
    }
  };
  row("pmtool export, 50 JPEGs to full-size JPEG", oj);
  if (vips) row("vips copy, the same 50", vj);
  row("pmtool export, 10 JPEGs to TIFF", ot);
  if (vips) row("vips copy, the same 10 to .tif", vt);
  if (vips) row("vips copy to .tif, each file synced", vts);
  row("pmtool export, DNG with a typical edit to JPEG", orw);
  if (darktable) row("darktable-cli, the same DNG", pr);
  if (!vips) std::printf("  vips is missing (libvips-tools): the two vips lines are left out\n");
  if (!darktable)
    std::printf("  darktable-cli is missing (bench/develop/install_peers.sh): its line is left out\n");

  // vips copy's peak is one process's, of a photo; the export holds its run's photos at once.
  goalAtMost("pmtool export of 50 JPEGs to full JPEG, peak memory (MiB)", oj.peakMiB, kJpegMemoryGoal);
  if (vips) {
    goalAtMost("pmtool export of 50 JPEGs to full JPEG / vips copy (wall)", oj.wall / vj.wall, kJpegGoal);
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
  } else {
    goalNotMeasured("pmtool export of an edited DNG / darktable-cli (CPU, helper counted)", GoalKind::atMost,
                    kRawGoal, "darktable-cli not installed");
  }
}

} // namespace pm::bench::pmtool_export
