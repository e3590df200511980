// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the update package: the bytes are the downloaded zip, unpacked into a staging
// folder, read for one entry and for the bundle's identity. Whatever the archive says, nothing
// lands outside the staging folder, no symbolic link is made, and an archive that unpacks holds
// only names the entry check takes.
#include "foundation/zip_archive.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "win/updater/update_package.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A small archive may declare entries far larger than itself; past this many bytes in all the
// input costs disk and time and proves nothing the smaller ones do not.
constexpr uint64_t kMaxDeclaredBytes = 4u << 20;
constexpr size_t kMaxInputBytes = 256u << 10;

using fuzz_support::require;

// Every path below root is a file or a folder (no symbolic link, device or FIFO) without set-id
// or sticky bits.
void checkTree(const std::filesystem::path& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    require(::lstat(it->path().c_str(), &st) == 0);
    require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    require((st.st_mode & 07000) == 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  if (const auto reader = pm::zip::Reader::open(bytes)) {
    uint64_t declared = 0;
    for (const pm::zip::Entry& entry : reader->entries()) {
      declared += entry.size;
      if (declared > kMaxDeclaredBytes) return 0;
      names.push_back(entry.name);
    }
  }
  const std::string& scratch = fuzz_scratch::folder("update_package_fuzz");
  fuzz_scratch::empty(scratch);
  const std::string package = scratch + "/package.zip";
  const std::string staging = scratch + "/staging/Plovermark-1.0";
  if (!fuzz_scratch::writeFile(package, bytes)) return 0;

  vxupdate::ExtractReport report;
  const bool extracted = vxupdate::extract_zip(package, staging, &report);
  require(extracted == report.error.empty());
  if (extracted) {
    require(!names.empty());
    for (const std::string& name : names) require(vxupdate::is_safe_entry(name));
    require(report.files <= names.size());
    require(report.root == vxupdate::common_root(names));
  }
  // Nothing beside the package and the staging folder, and nothing but files and folders in it.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(scratch, ec)) {
    const std::string name = entry.path().filename().string();
    require(name == "package.zip" || name == "staging");
  }
  checkTree(scratch + "/staging");

  std::string text, error;
  if (vxupdate::zip_entry_text(package, "appxmetadata/appxbundlemanifest.xml", text, &error)) {
    vxupdate::BundleIdentity fromText;
    const bool found = vxupdate::find_identity(text, fromText);
    vxupdate::BundleIdentity identity;
    require(vxupdate::bundle_identity(package, identity, &error) == found);
    if (found)
      require(identity.name == fromText.name && !identity.name.empty() && !identity.publisher.empty());
    require(!vxupdate::safe_token(identity.version).empty());
  } else {
    require(!error.empty());
  }
  return 0;
}
