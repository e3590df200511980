// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export's file writing: the output name with its suffix and number, taken by a part file
// once it is whole or, with overwrite, an existing file replaced through a hidden temporary beside it, so
// that the old file stays whole until the new one is complete.
#include "export/convert_file.h"
#include "export/export_files.h"
#include "export/quick_export.h"
#include "foundation/atomic_write.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/stop_flag.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pm::exportsvc::detail {

namespace {

// The last number a candidate name carries ("IMG_0001_export-99999.jpg").
constexpr int kLastCandidateNumber = 99999;
// Temporary names tried before the replacement gives up.
constexpr int kTemporaryAttempts = 8;
constexpr const char* kTemporaryMark = ".quickexport-";

void logWriting(const std::string& text) {
  pm::log::write("app", text);
}

std::string resolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string temporaryName(const std::string& stem, const std::string& extension) {
  return "." + stem + kTemporaryMark + uniqueFileToken() + "." + extension;
}

bool isTemporaryOf(const std::string& name, const std::string& prefix, const std::string& dotExtension) {
  if (name.size() != prefix.size() + 8 + dotExtension.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(prefix.size() + 8, dotExtension.size(), dotExtension) != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Temporaries of this stem left behind by a run that was killed while it replaced a file.
void removeStaleTemporaries(const std::string& folder, const std::string& stem,
                            const std::string& extension) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + stem + kTemporaryMark;
  const std::string dotExtension = "." + extension;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir))
    if (isTemporaryOf(entry->d_name, prefix, dotExtension)) stale.push_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : stale) removePartialFile(pm::path::join(folder, name));
}

bool guardedBySources(const Plan& plan, const std::string& candidate) {
  return plan.sourceKeys.count(pm::path::key(candidate)) > 0 ||
         plan.sourceKeys.count(pm::path::key(resolvedPath(candidate))) > 0;
}

ConvertSettings settingsOf(const Plan& plan) {
  return ConvertSettings{plan.format, plan.quality, plan.longEdge, plan.colorSpace, plan.keepMetadata};
}

// The one-file conversion of the photo into target, with its rendering and preparation made ahead
// when given.
bool convertPhoto(const Plan& plan, const std::string& source, const std::string& target, bool neutralSidecar,
                  const std::function<PreparedPhoto()>& prepared, std::string* reason) {
  const ConvertSettings settings = settingsOf(plan);
  if (prepared) return convertPreparedPhoto(source, target, settings, prepared, neutralSidecar, reason);
  return convertFile(source, target, ExportKind::photo, &settings, neutralSidecar, reason);
}

void giveReason(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
}

// Gives the finished temporary the target's mode and makes its bytes durable before the swap;
// 0 or the errno of the failed step. A target whose owner-write bit is clear is not replaced.
int prepareSwap(const std::string& temporary, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno;
  if ((st.st_mode & S_IWUSR) == 0) return EACCES;
  if (::chmod(temporary.c_str(), st.st_mode & 07777) != 0) return errno;
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return synced;
}

std::optional<std::string> replaceTarget(const Plan& plan, const std::string& source,
                                         const std::string& target, const std::string& name,
                                         const std::function<PreparedPhoto()>& prepared,
                                         std::string* reason) {
  // A link is replaced where it points: the temporary goes beside the file it names.
  const std::string resolved = resolvedPath(target);
  const std::string folder = pm::path::parent(resolved);
  const std::string stem = pm::path::stem(resolved);
  const std::string& extension = plan.format.extension;
  removeStaleTemporaries(folder, stem, extension);

  std::string temporary;
  for (int attempt = 0; attempt < kTemporaryAttempts && temporary.empty(); ++attempt) {
    const std::string candidate = pm::path::join(folder, temporaryName(stem, extension));
    bool existed = false;
    std::string error;
    if (createNewFile(candidate, true, &existed, &error)) {
      temporary = candidate;
    } else if (!existed) {
      logWriting("quick export: " + name + " not exported — " + error);
      giveReason(reason, error);
      return std::nullopt;
    }
  }
  if (temporary.empty()) {
    const std::string why = "no free temporary name beside " + pm::path::lastComponent(target);
    logWriting("quick export: " + name + " not exported — " + why);
    giveReason(reason, why);
    return std::nullopt;
  }

  if (!convertPhoto(plan, source, temporary, false, prepared, reason)) return std::nullopt;
  if (plan.stopped()) {
    removePartialFile(temporary);
    return std::nullopt;
  }

  int code = prepareSwap(temporary, resolved);
  if (code == 0) {
    pm::AtomicWriteResult swapped;
    // A run stopped while the file was synced replaces nothing.
    if (!pm::unlessStopped(plan.stop.get(), [&] { swapped = pm::renameOver(temporary, resolved); })) {
      removePartialFile(temporary);
      return std::nullopt;
    }
    if (!swapped.ok) code = swapped.errorNumber != 0 ? swapped.errorNumber : EIO;
  }
  if (code != 0) {
    removePartialFile(temporary);
    const std::string why = systemErrorText(pm::path::lastComponent(target) + " not replaced", code);
    logWriting("quick export: " + name + " — " + why);
    giveReason(reason, why);
    return std::nullopt;
  }
  writeNeutralSidecar(target);
  return target;
}

} // namespace

std::optional<std::string> exportOnePhoto(const Plan& plan, const std::string& source,
                                          const std::string& folder, std::string* reason) {
  return exportOnePhoto(plan, source, folder, {}, reason);
}

std::optional<std::string> exportOnePhoto(const Plan& plan, const std::string& source,
                                          const std::string& folder,
                                          const std::function<PreparedPhoto()>& prepared,
                                          std::string* reason) {
  const std::string name = pm::path::lastComponent(source);
  const std::string base = pm::path::stem(source) + plan.suffix;
  const std::string& extension = plan.format.extension;
  const bool overwriting = plan.overwrite && !plan.suffix.empty();
  for (int i = 1; i <= kLastCandidateNumber; ++i) {
    const std::string candidateName =
        i == 1 ? base + "." + extension : base + "-" + std::to_string(i) + "." + extension;
    const std::string candidate = pm::path::join(folder, candidateName);
    if (pm::path::samePath(candidate, source)) continue;
    if (!pathExists(candidate)) {
      // Written whole into a part file first, which then takes this name or the next free one.
      std::string error;
      bool conversionFailed = false;
      std::optional<std::string> written = writeUnderFreeName(
          folder, base, extension, "-", source, true,
          [&](const std::string& part, std::string*) {
            conversionFailed = !convertPhoto(plan, source, part, false, prepared, reason);
            // A run stopped meanwhile leaves no file of this photo: the part file is removed.
            return !conversionFailed && !plan.stopped();
          },
          &error, plan.stop.get());
      if (!written && !conversionFailed && !plan.stopped()) {
        logWriting("quick export: " + name + " not exported — " + error);
        giveReason(reason, error);
      }
      return written;
    }
    // Never a folder, and never a file that is (or through a link stands for) a source of the run.
    if (overwriting && !isDirectory(candidate) && !guardedBySources(plan, candidate))
      return replaceTarget(plan, source, candidate, name, prepared, reason);
  }
  logWriting("quick export: " + name + " not exported — no free file name");
  giveReason(reason, "no free file name");
  return std::nullopt;
}

} // namespace pm::exportsvc::detail
