// SPDX-License-Identifier: GPL-3.0-or-later
// Update package checks: the signing key, the size the feed announced, the Ed25519 signature.
//
// A package is accepted only when its size matches the feed (when the feed gives one) and its
// bytes, exactly as downloaded, carry a valid Ed25519 signature made with the key whose public
// half is built into the program. Nothing here keeps state or takes locks; every function may
// run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxupdate {

enum class VerifyCode : int32_t {
  ok = 0,
  no_key = 1,
  bad_key = 2,
  no_signature = 3,
  bad_signature = 4,
  incomplete = 5,
};

struct VerifyResult {
  VerifyCode code = VerifyCode::ok;
  std::string detail; // for the log; empty on success
};

// The key text: the build's key unless it is empty or a placeholder (two or more characters
// beginning "<<"); only then PM_UPDATE_PUBLIC_KEY when set and not empty. Possibly empty; not
// decoded or checked here.
std::string update_public_key();

// The rule of update_public_key applied to a given embedded text.
std::string public_key_from(std::string embedded);

// Whether there is a key text at all (its validity is not examined). Without one, reason (when
// given) is "This build has no update key: updates are disabled."; with one it is cleared.
bool has_update_key(std::string* reason = nullptr);

// Checks a package file as verify_bytes checks bytes (code 5 "the downloaded file could not be
// read" when it cannot be): its size first, before a byte is read, then its bytes read and hashed
// in pieces through one 262144-byte buffer, so that a package never sits whole in memory.
VerifyResult verify_file(const std::string& path, uint64_t expectedLength, const std::string& signature,
                         const std::string& key);

// Checks package bytes, the first failing step deciding: no key (1), a key that is not 32 bytes
// of Base64 (2), a size other than a non-zero expected length (5), no signature (3), a signature
// that is not 64 bytes of Base64 or does not verify (4).
VerifyResult verify_bytes(const uint8_t* bytes, size_t count, uint64_t expectedLength,
                          const std::string& signature, const std::string& key);

// The user's text for a code (English; the caller translates it); empty for ok and unknown codes.
std::string verify_message(VerifyCode code);

// Lenient Base64 of key and signature texts (pm::crypto::base64DecodeLenient).
bool base64_decode(std::string_view text, std::vector<uint8_t>& out);

// Whether signature (64 bytes) is valid for the message under publicKey (32 bytes).
bool ed25519_verify(const uint8_t* message, size_t count, const uint8_t* signature, const uint8_t* publicKey);

// Reads a regular file whole (pm::readInputFile); an empty file gives true and no bytes.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

} // namespace vxupdate
