// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the update package's signature check. The input is the key text, the signature
// text and the package bytes, separated by the first two NUL bytes. The check of the bytes in
// memory and of the same bytes as a downloaded file agree, a package is accepted only with the
// exact bytes that were signed (one byte changed and the check refuses), and a refusal always
// says why.
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "win/updater/update_signature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_support::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [key, rest] = fuzz_scratch::splitAtNul(input);
  const auto [signature, package] = fuzz_scratch::splitAtNul(rest);
  const std::string keyText(key), signatureText(signature);
  const auto* bytes = reinterpret_cast<const uint8_t*>(package.data());

  std::vector<uint8_t> decoded;
  if (vxupdate::base64_decode(keyText, decoded)) require(decoded.size() <= keyText.size());

  const vxupdate::VerifyResult inMemory =
      vxupdate::verify_bytes(bytes, package.size(), package.size(), signatureText, keyText);
  require((inMemory.code == vxupdate::VerifyCode::ok) == inMemory.detail.empty());
  require(inMemory.code == vxupdate::VerifyCode::ok || !vxupdate::verify_message(inMemory.code).empty());

  const std::string& scratch = fuzz_scratch::folder("update_signature_fuzz");
  const std::string path = scratch + "/package.zip";
  if (fuzz_scratch::writeFile(path, package)) {
    const vxupdate::VerifyResult fromFile =
        vxupdate::verify_file(path, package.size(), signatureText, keyText);
    require(fromFile.code == inMemory.code);
  }
  // A size other than the one announced refuses whatever the signature says.
  const vxupdate::VerifyResult shorter =
      vxupdate::verify_bytes(bytes, package.size(), package.size() + 1, signatureText, keyText);
  require(shorter.code != vxupdate::VerifyCode::ok);

  if (inMemory.code == vxupdate::VerifyCode::ok && !package.empty()) {
    std::vector<uint8_t> changed(bytes, bytes + package.size());
    changed[changed.size() / 2] ^= 0x01;
    require(
        vxupdate::verify_bytes(changed.data(), changed.size(), changed.size(), signatureText, keyText).code ==
        vxupdate::VerifyCode::bad_signature);
  }
  return 0;
}
