// SPDX-License-Identifier: GPL-3.0-or-later
// Update package checks: the signing key, the size the feed announced, the Ed25519 signature.
#include "win/updater/update_signature.h"

#include "foundation/build_info.h"
#include "foundation/crypto.h"
#include "foundation/input_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace vxupdate {

namespace {

// The detail of a wrong size is formatted into this many bytes.
constexpr size_t kDetailBuffer = 128;

constexpr size_t kSignatureBytes = pm::crypto::kEd25519SignatureBytes;

VerifyResult failure(VerifyCode code, std::string detail) {
  return VerifyResult{code, std::move(detail)};
}

// The checks before the signature's own, in their order: the first that fails, or nothing with
// the decoded key and signature.
std::optional<VerifyResult> checkBeforeSignature(size_t count, uint64_t expectedLength,
                                                 const std::string& signature, const std::string& key,
                                                 std::vector<uint8_t>& publicKey,
                                                 std::vector<uint8_t>& signatureBytes) {
  if (key.empty()) return failure(VerifyCode::no_key, "this build has no update key");
  if (!base64_decode(key, publicKey) || publicKey.size() != pm::crypto::kEd25519PublicKeyBytes) {
    return failure(VerifyCode::bad_key, "the embedded public key is not 32 bytes of base64");
  }
  if (expectedLength != 0 && expectedLength != count) {
    char detail[kDetailBuffer];
    std::snprintf(detail, sizeof detail, "downloaded %llu bytes, the appcast says %llu",
                  (unsigned long long)count, (unsigned long long)expectedLength);
    return failure(VerifyCode::incomplete, detail);
  }
  if (signature.empty())
    return failure(VerifyCode::no_signature, "the appcast item has no sparkle:edSignature");
  if (!base64_decode(signature, signatureBytes) || signatureBytes.size() != kSignatureBytes) {
    return failure(VerifyCode::bad_signature, "sparkle:edSignature is not 64 bytes of base64");
  }
  return std::nullopt;
}

// A package file read behind room for its signature, as the signed message it is checked as.
struct SignedPackage {
  std::unique_ptr<uint8_t[]> data; // the signature's 64 bytes, then the file
  size_t size = 0;                 // the file's bytes
};

// Reads a regular file whole behind the signature's room (refusing what read_file refuses).
bool readSigned(const std::string& path, SignedPackage& package) {
  pm::InputFile file = pm::InputFile::open(path);
  if (!file || file.size() > SIZE_MAX - kSignatureBytes) return false;
  package.size = size_t(file.size());
  package.data.reset(new (std::nothrow) uint8_t[kSignatureBytes + package.size]);
  if (!package.data) return false;
  return package.size == 0 ||
         file.readAt(0, package.data.get() + kSignatureBytes, package.size) == ssize_t(package.size);
}

} // namespace

std::string public_key_from(std::string embedded) {
  if (embedded.size() > 1 && embedded.compare(0, 2, "<<") == 0) embedded.clear(); // a placeholder
  if (embedded.empty()) {
    const char* variable = std::getenv("PM_UPDATE_PUBLIC_KEY");
    if (variable && *variable) embedded = variable;
  }
  return embedded;
}

std::string update_public_key() {
  return public_key_from(pm::updatePublicKey());
}

bool has_update_key(std::string* reason) {
  const bool present = !update_public_key().empty();
  if (reason) *reason = present ? "" : verify_message(VerifyCode::no_key);
  return present;
}

VerifyResult verify_file(const std::string& path, uint64_t expectedLength, const std::string& signature,
                         const std::string& key) {
  SignedPackage package;
  if (!readSigned(path, package))
    return failure(VerifyCode::incomplete, "the downloaded file could not be read");
  std::vector<uint8_t> publicKey, signatureBytes;
  if (std::optional<VerifyResult> refused =
          checkBeforeSignature(package.size, expectedLength, signature, key, publicKey, signatureBytes)) {
    return *refused;
  }
  // The signature goes in front of the file's bytes: the signed message is opened where it lies.
  std::memcpy(package.data.get(), signatureBytes.data(), signatureBytes.size());
  const bool valid = pm::crypto::ed25519OpenSigned(
      std::string_view(reinterpret_cast<const char*>(package.data.get()), kSignatureBytes + package.size),
      std::string_view(reinterpret_cast<const char*>(publicKey.data()), publicKey.size()));
  if (!valid) return failure(VerifyCode::bad_signature, "the Ed25519 signature does not verify");
  return {};
}

VerifyResult verify_bytes(const uint8_t* bytes, size_t count, uint64_t expectedLength,
                          const std::string& signature, const std::string& key) {
  std::vector<uint8_t> publicKey, signatureBytes;
  if (std::optional<VerifyResult> refused =
          checkBeforeSignature(count, expectedLength, signature, key, publicKey, signatureBytes)) {
    return *refused;
  }
  if (!ed25519_verify(bytes, count, signatureBytes.data(), publicKey.data())) {
    return failure(VerifyCode::bad_signature, "the Ed25519 signature does not verify");
  }
  return {};
}

std::string verify_message(VerifyCode code) {
  switch (code) {
  case VerifyCode::no_key:
    return "This build has no update key: updates are disabled.";
  case VerifyCode::bad_key:
    return "This build's update key is invalid: updates are disabled.";
  case VerifyCode::no_signature:
  case VerifyCode::bad_signature:
    return "The update is improperly signed and will not be installed.";
  case VerifyCode::incomplete:
    return "The update is incomplete and will not be installed.";
  default:
    return {};
  }
}

bool base64_decode(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  const std::optional<std::string> bytes = pm::crypto::base64DecodeLenient(text);
  if (!bytes) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

bool ed25519_verify(const uint8_t* message, size_t count, const uint8_t* signature,
                    const uint8_t* publicKey) {
  if ((!message && count > 0) || !signature || !publicKey) return false;
  return pm::crypto::ed25519Verify(
      std::string_view(reinterpret_cast<const char*>(message), count),
      std::string_view(reinterpret_cast<const char*>(signature), pm::crypto::kEd25519SignatureBytes),
      std::string_view(reinterpret_cast<const char*>(publicKey), pm::crypto::kEd25519PublicKeyBytes));
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  return pm::readInputFile(path, out);
}

} // namespace vxupdate
