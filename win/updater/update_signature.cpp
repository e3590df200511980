// SPDX-License-Identifier: GPL-3.0-or-later
// Update package checks: the signing key, the size the feed announced, the Ed25519 signature.
#include "win/updater/update_signature.h"

#include "foundation/build_info.h"
#include "foundation/crypto.h"
#include "foundation/input_file.h"

#include <sodium.h>

#include <algorithm>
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

// A package is read and hashed through one buffer of this many bytes.
constexpr size_t kVerifyChunk = 262144;

// Ed25519 verification of a message given in pieces, as libsodium's one-shot check makes it:
// k = SHA-512(R || A || M) mod L; the signature holds when S is canonical (below L), the key A
// and R are points of the prime-order group, and [S]B - [k]A encodes to R. Only the hash sees
// the message, so a package of any size is checked in a buffer's memory.
class StreamingEd25519 {
public:
  StreamingEd25519(const uint8_t* signature, const uint8_t* publicKey) {
    std::memcpy(signature_, signature, sizeof signature_);
    std::memcpy(key_, publicKey, sizeof key_);
    crypto_hash_sha512_init(&hash_);
    crypto_hash_sha512_update(&hash_, signature_, 32); // R
    crypto_hash_sha512_update(&hash_, key_, sizeof key_);
  }
  void update(const uint8_t* data, size_t size) { crypto_hash_sha512_update(&hash_, data, size); }
  bool verify() {
    uint8_t digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&hash_, digest);
    uint8_t k[crypto_core_ed25519_SCALARBYTES];
    crypto_core_ed25519_scalar_reduce(k, digest);
    const uint8_t* r = signature_;
    const uint8_t* s = signature_ + 32;
    uint8_t wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    std::memcpy(wide, s, 32);
    uint8_t reduced[crypto_core_ed25519_SCALARBYTES];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (sodium_memcmp(reduced, s, 32) != 0) return false; // S is not below L
    if (!crypto_core_ed25519_is_valid_point(key_) || !crypto_core_ed25519_is_valid_point(r)) return false;
    uint8_t sB[crypto_core_ed25519_BYTES], kA[crypto_core_ed25519_BYTES], check[crypto_core_ed25519_BYTES];
    if (crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0) return false;
    if (crypto_scalarmult_ed25519_noclamp(kA, k, key_) != 0) return false;
    if (crypto_core_ed25519_sub(check, sB, kA) != 0) return false;
    return sodium_memcmp(check, r, sizeof check) == 0;
  }

private:
  crypto_hash_sha512_state hash_;
  uint8_t signature_[kSignatureBytes];
  uint8_t key_[pm::crypto::kEd25519PublicKeyBytes];
};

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
  pm::InputFile file = pm::InputFile::open(path);
  if (!file) return failure(VerifyCode::incomplete, "the downloaded file could not be read");
  // The size is judged before a byte is read.
  std::vector<uint8_t> publicKey, signatureBytes;
  if (std::optional<VerifyResult> refused = checkBeforeSignature(size_t(file.size()), expectedLength,
                                                                 signature, key, publicKey, signatureBytes)) {
    return *refused;
  }
  if (sodium_init() < 0) return failure(VerifyCode::bad_signature, "the signature library did not start");
  StreamingEd25519 check(signatureBytes.data(), publicKey.data());
  std::vector<uint8_t> buffer(kVerifyChunk);
  for (uint64_t at = 0; at < file.size();) {
    const size_t want = size_t(std::min<uint64_t>(buffer.size(), file.size() - at));
    if (file.readAt(at, buffer.data(), want) != ssize_t(want))
      return failure(VerifyCode::incomplete, "the downloaded file could not be read");
    check.update(buffer.data(), want);
    at += want;
  }
  if (!check.verify()) return failure(VerifyCode::bad_signature, "the Ed25519 signature does not verify");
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
