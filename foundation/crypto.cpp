// SPDX-License-Identifier: GPL-3.0-or-later
// Random bytes, SHA-256 hex digests, Base64, Ed25519 signature checks and version-4 UUID texts.
#include "foundation/crypto.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/random.h>

namespace pm::crypto {

namespace {

constexpr size_t kSha256Bytes = 32;
constexpr size_t kUuidBytes = 16;

// The local static makes the first caller run sodium_init and concurrent callers wait for it.
void ensureSodium() {
  // sodium_init is itself safe to call from several threads and more than once.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

// The caller's digit table decides the case. The high four bits come first, so 0xAF gives "af"
// with the lower-case table.
std::string hex(const unsigned char* bytes, size_t size, const char* digits) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// The 6 bits of a standard Base64 character; -1 for any other.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr const char* kLowerHex = "0123456789abcdef";
constexpr const char* kUpperHex = "0123456789ABCDEF";

} // namespace

// getrandom may deliver fewer bytes than asked for, so the loop advances by what arrived until the
// count is used up. After a failure the buffer may be partly filled.
bool randomBytes(void* buffer, size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = getrandom(p, count, 0);
    if (n < 0) {
      // A signal interrupted the call before it delivered anything; the same request is simply
      // repeated.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= size_t(n);
  }
  return true;
}

// SHA-256 comes from libcrypto, whose code uses the processor's SHA instructions where it has
// them: a model download hashes as it writes, at some four times libsodium's portable speed.
std::string sha256Hex(const void* data, size_t size) {
  if (size > 0 && !data) return {};
  unsigned char digest[kSha256Bytes];
  unsigned int length = 0;
  // A null pointer is allowed with size 0; the empty literal then stands in, so the digest call
  // always gets a real address.
  if (EVP_Digest(size ? data : "", size, digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != kSha256Bytes) {
    return {};
  }
  return hex(digest, sizeof digest, kLowerHex);
}

std::string sha256Hex(std::string_view bytes) {
  return sha256Hex(bytes.data(), bytes.size());
}

// Owns the OpenSSL context. Defining it here keeps OpenSSL types out of the header.
struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context) throw std::bad_alloc();
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  if (size == 0 || !data) return;
  EVP_DigestUpdate(state_->context, data, size);
}

std::string Sha256::finishHex() {
  unsigned char digest[kSha256Bytes];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  // A finalised context takes no more data until it is initialised again. A second finishHex
  // straight after the first therefore gives the digest of the empty message.
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
  return hex(digest, sizeof digest, kLowerHex);
}

std::string base64Encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  // 4 characters per started group of 3 bytes, plus the terminator sodium writes.
  if (bytes.size() / 3 >= (std::numeric_limits<size_t>::max() - 8) / 4) return {};
  // The length counts the terminator: 4 bytes need two groups, so 8 characters plus 1 gives 9, and
  // the resize below leaves 8.
  const size_t length = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(length, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(length - 1); // drop the terminator
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0) return std::nullopt;
  // Sized for text without padding and cut to the real count at the end: "QQ==" reserves 3 bytes
  // and decodes to 1.
  std::string out(text.size() / 4 * 3, '\0');
  size_t written = 0;
  const char* end = nullptr;
  // The null ignore list means no character is skipped. Because an end pointer is passed, sodium
  // may stop early and still report success, so the end must also be compared with the end of the
  // text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

std::optional<std::string> base64DecodeLenient(std::string_view text) {
  std::string out;
  // The extra 3 covers a last group that is not full: 7 characters reserve 6 bytes and yield 5.
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0; // waiting bits, the oldest highest
  int waiting = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt; // data after "="
    const int value = base64Value(c);
    if (value < 0) return std::nullopt;
    // "TWE=" has the values 19, 22 and 4. After two characters bits is 1238 with 12 waiting: 1238
    // >> 4 gives 77 ("M") and 6 stays in 4 bits. The third makes 388 with 10 waiting: 388 >> 2
    // gives 97 ("a").
    bits = (bits << 6) | uint32_t(value);
    waiting += 6;
    if (waiting >= 8) {
      waiting -= 8;
      out.push_back(char((bits >> waiting) & 0xFF));
      // Clears the bits just written; at most 6 stay waiting, so the next shift cannot overflow.
      bits &= (1u << waiting) - 1;
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

bool ed25519Verify(std::string_view message, std::string_view signature, std::string_view publicKey) {
  // Exact sizes matter here: the copy below takes a fixed crypto_sign_BYTES from the signature
  // whatever its length.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  // Keeps the sum below from wrapping to a small size, which the copies would then overrun.
  if (message.size() > std::numeric_limits<size_t>::max() - crypto_sign_BYTES) return false;
  const size_t signedSize = crypto_sign_BYTES + message.size();
  std::unique_ptr<char[]> signedMessage(new (std::nothrow) char[signedSize]);
  if (!signedMessage) return false;
  std::memcpy(signedMessage.get(), signature.data(), crypto_sign_BYTES);
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!message.empty()) std::memcpy(signedMessage.get() + crypto_sign_BYTES, message.data(), message.size());
  return ed25519OpenSigned(std::string_view(signedMessage.get(), signedSize), publicKey);
}

bool ed25519OpenSigned(std::string_view signedMessage, std::string_view publicKey) {
  // The header states these sizes as plain numbers without including sodium; the asserts stop the
  // build if they ever differ from the library's.
  static_assert(kEd25519PublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
  static_assert(kEd25519SignatureBytes == crypto_sign_BYTES);
  // A signature with nothing behind it passes this test, since the empty message can be signed
  // too.
  if (signedMessage.size() < crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  ensureSodium();
  // libsodium's opening verifies and, on success, hands the message out into a buffer of its own.
  std::unique_ptr<unsigned char[]> opened(new (std::nothrow) unsigned char[signedMessage.size()]);
  if (!opened) return false;
  unsigned long long openedSize = 0;
  return crypto_sign_open(opened.get(), &openedSize,
                          reinterpret_cast<const unsigned char*>(signedMessage.data()),
                          (unsigned long long)signedMessage.size(),
                          reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::string uuidString() {
  unsigned char b[kUuidBytes];
  if (!randomBytes(b, sizeof b)) return {};
  // The masks keep the random low bits and fix the high ones: 0xAB becomes 0x4B here, and below
  // 0xFF becomes 0xBF, so that digit is 8, 9, A or B.
  b[6] = (b[6] & 0x0F) | 0x40; // version 4
  b[8] = (b[8] & 0x3F) | 0x80; // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < kUuidBytes; ++i) {
    // Dashes go in front of these bytes, giving 32 digits and 4 dashes, the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += hex(&b[i], 1, kUpperHex);
  }
  return out;
}

} // namespace pm::crypto
