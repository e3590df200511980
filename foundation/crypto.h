// SPDX-License-Identifier: GPL-3.0-or-later
// Random bytes, SHA-256 hex digests, Base64, Ed25519 signature checks and version-4 UUID texts.
//
// Digest texts become parts of file names and cache keys on disk: 64 lower-case hexadecimal
// digits, exactly. Failures are an empty text or false, never an exception. Every function is
// safe on any thread; a Sha256 object belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pm::crypto {

// Fills the buffer from the system's random generator; true when it was filled. A count of 0
// succeeds at once and touches nothing.
bool randomBytes(void* buffer, size_t count);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits; empty on failure. The empty
// input gives the digest of the empty message.
std::string sha256Hex(const void* data, size_t size);
std::string sha256Hex(std::string_view bytes);

// SHA-256 over data that arrives in pieces (files, streams).
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

  // The digest of everything given so far as 64 lower-case hexadecimal digits; the object
  // starts over afterwards.
  std::string finishHex();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks; empty for empty input.
std::string base64Encode(std::string_view bytes);

// The bytes of standard padded Base64 text (no white space allowed); nothing when the text is
// not valid Base64.
std::optional<std::string> base64Decode(std::string_view text);

// The bytes of Base64 text written by hand or wrapped by a mail or feed tool: the standard
// alphabet; carriage return, line feed, tab and space skipped anywhere; "=" counted as padding
// anywhere, adding nothing; leftover bits (fewer than 8) dropped, so the length need not be a
// multiple of 4. Nothing when the text holds any other character (other control characters,
// "-", "_", bytes from 0x80), an alphabet character after an "=", or more than two "=". The
// empty text gives no bytes.
std::optional<std::string> base64DecodeLenient(std::string_view text);

inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

// Whether signature (64 bytes) is a valid RFC 8032 Ed25519 signature of message under publicKey
// (32 bytes). The check opens the signed message (signature followed by the message) as a
// whole, so it holds about twice the message in memory for a moment. False for keys or
// signatures of any other size and when memory runs out.
bool ed25519Verify(std::string_view message, std::string_view signature, std::string_view publicKey);

// The same check on a message already laid out behind its signature (signature, then message), so
// that a large message need not be copied: whether signedMessage opens under publicKey.
bool ed25519OpenSigned(std::string_view signedMessage, std::string_view publicKey);

// A random version-4 UUID, upper case, 8-4-4-4-12 digits; empty when no random bytes.
std::string uuidString();

} // namespace pm::crypto
