// SPDX-License-Identifier: GPL-3.0-or-later
// Update package checks: where the key comes from, the order of the checks, the lenient Base64 of
// key and signature, and package files that cannot be read. Keys and signatures come from libsodium.
#include "foundation/crypto.h"
#include "foundation/input_file.h"
#include "tests/support/test_support.h"
#include "win/updater/update_signature.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

namespace {

using vxupdate::VerifyCode;

// Each instance draws a fresh random pair, so a second KeyPair in a test supplies a well-formed
// key that still does not match the first one's signatures. signatureBytes gives the raw 64 bytes
// for tests that cut or edit them; sign gives the Base64 text that the verify functions take.
struct KeyPair {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  KeyPair() { crypto_sign_keypair(publicKey, secretKey); }
  std::string publicText() const {
    return pm::crypto::base64Encode(
        std::string_view(reinterpret_cast<const char*>(publicKey), sizeof publicKey));
  }
  std::string signatureBytes(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secretKey);
    return std::string(reinterpret_cast<char*>(signature), sizeof signature);
  }
  std::string sign(const std::string& message) const {
    return pm::crypto::base64Encode(signatureBytes(message));
  }
};

// Two sizes go in: bytes.size() is what arrived, length is what the appcast announced. A length of
// 0 means none was announced, and no size is compared.
vxupdate::VerifyResult verify(const std::string& bytes, uint64_t length, const std::string& signature,
                              const std::string& key) {
  return vxupdate::verify_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), length,
                                signature, key);
}

std::string b64(const std::string& bytes) {
  return pm::crypto::base64Encode(bytes);
}

// The embedded key wins unless it is empty or starts with "<<"; then the variable is used, and
// without one the result is empty. So "<<" yields the variable's text, while "<" comes back
// unchanged.
TEST(UpdateSignatureKey, WhereTheKeyComesFrom) {
  struct Case {
    const char* embedded;
    const char* variable; // null: unset
    const char* key;
  } cases[] = {
      {"", nullptr, ""},
      {"", "", ""},
      {"", "ZnJvbS12YXJpYWJsZQ==", "ZnJvbS12YXJpYWJsZQ=="},
      {"<<UPDATE KEY>>", nullptr, ""},
      {"<<", "ZnJvbS12YXJpYWJsZQ==", "ZnJvbS12YXJpYWJsZQ=="},
      {"<", "ZnJvbS12YXJpYWJsZQ==", "<"},                       // one character is no placeholder
      {"ZW1iZWRkZWQ=", "ZnJvbS12YXJpYWJsZQ==", "ZW1iZWRkZWQ="}, // the variable cannot replace a key
  };
  for (const Case& c : cases) {
    // Unset and set-but-empty are different states of the environment. The last row leaves the
    // variable set, so the next test has to unset it before it can expect no key.
    if (c.variable)
      setenv("PM_UPDATE_PUBLIC_KEY", c.variable, 1);
    else
      unsetenv("PM_UPDATE_PUBLIC_KEY");
    EXPECT_EQ(c.key, vxupdate::public_key_from(c.embedded))
        << c.embedded << " / " << (c.variable ? c.variable : "-");
  }
}

TEST(UpdateSignatureKey, ABuildWithoutKeyHasUpdatesOff) {
  // The test build embeds no key.
  unsetenv("PM_UPDATE_PUBLIC_KEY");
  std::string reason = "old";
  EXPECT_FALSE(vxupdate::has_update_key(&reason));
  EXPECT_EQ("This build has no update key: updates are disabled.", reason);
  // This text does not decode to a 32-byte key, yet it counts as a key here. Its form is judged
  // only when a package is verified, as VerifyCode::bad_key.
  setenv("PM_UPDATE_PUBLIC_KEY", "not checked here", 1);
  EXPECT_TRUE(vxupdate::has_update_key(&reason));
  EXPECT_EQ("", reason);
  EXPECT_EQ("not checked here", vxupdate::update_public_key());
}

TEST(UpdateSignatureCheck, EdgeCaseTable) {
  const KeyPair keys, other;
  const std::string package = "package bytes " + std::string(1000, 'p');
  const std::string key = keys.publicText();
  // 32 bytes are ten groups of three plus two left over, hence 40 + 4 characters with a single "="
  // at the end. The row that cuts the key to 43 characters relies on this: it drops the padding
  // and nothing else.
  ASSERT_EQ(44u, key.size());
  const std::string signature = keys.sign(package);
  std::string wrapped; // the signature broken over lines with spaces and tabs
  // The signature encodes to 88 characters, so breaks fall after characters 20, 40, 60 and 80, "
  // \n" and "\r\n\t" taking turns.
  for (size_t i = 0; i < signature.size(); ++i) {
    wrapped += signature[i];
    if (i % 20 == 19) wrapped += i % 40 == 39 ? "\r\n\t" : " \n";
  }
  std::string changed = package;
  changed[500] ^= 1;
  const std::string sig64 = keys.signatureBytes(package);
  const std::string keyBytes(reinterpret_cast<const char*>(keys.publicKey), 32);
  // The rows also pin the order of the checks: "a byte short" has an empty signature too, yet the
  // answer is incomplete, so the size is compared before the signature is looked at. The package
  // is 1014 bytes long, and that row cuts it to 999 against an announced 1000.
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t length;
    std::string signature;
    std::string key;
    VerifyCode code;
    std::string detail;
  } cases[] = {
      {"valid", package, package.size(), signature, key, VerifyCode::ok, ""},
      {"no length given", package, 0, signature, key, VerifyCode::ok, ""},
      {"key without its padding", package, 0, signature, key.substr(0, 43), VerifyCode::ok, ""},
      {"wrapped signature", package, 0, wrapped, key, VerifyCode::ok, ""},
      {"no key", package, 0, signature, "", VerifyCode::no_key, "this build has no update key"},
      {"31-byte key", package, 0, signature, b64(keyBytes.substr(0, 31)), VerifyCode::bad_key,
       "the embedded public key is not 32 bytes of base64"},
      {"33-byte key", package, 0, signature, b64(keyBytes + "x"), VerifyCode::bad_key,
       "the embedded public key is not 32 bytes of base64"},
      {"key not base64", package, 0, signature, "not-base64-at-all", VerifyCode::bad_key,
       "the embedded public key is not 32 bytes of base64"},
      {"a byte short", package.substr(0, 999), 1000, "", key, VerifyCode::incomplete,
       "downloaded 999 bytes, the appcast says 1000"},
      {"no signature", package, 0, "", key, VerifyCode::no_signature,
       "the appcast item has no sparkle:edSignature"},
      {"letter after padding", package, 0, b64(sig64.substr(0, 62)) + "A", key, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
      {"three padding signs", package, 0, signature + "=", key, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
      {"63 bytes", package, 0, b64(sig64.substr(0, 63)), key, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
      {"65 bytes", package, 0, b64(sig64 + "x"), key, VerifyCode::bad_signature,
       "sparkle:edSignature is not 64 bytes of base64"},
      {"other bytes", package, 0, b64(std::string(64, 'z')), key, VerifyCode::bad_signature,
       "the Ed25519 signature does not verify"},
      {"other key", package, 0, signature, other.publicText(), VerifyCode::bad_signature,
       "the Ed25519 signature does not verify"},
      {"one byte changed", changed, 0, signature, key, VerifyCode::bad_signature,
       "the Ed25519 signature does not verify"},
      {"empty package signed empty", "", 0, keys.sign(""), key, VerifyCode::ok, ""},
      {"empty package", "", 0, signature, key, VerifyCode::bad_signature,
       "the Ed25519 signature does not verify"},
  };
  for (const Case& c : cases) {
    const vxupdate::VerifyResult r = verify(c.bytes, c.length, c.signature, c.key);
    // bad_signature covers both text that does not decode to 64 bytes and a decoded signature that
    // does not match. The code alone cannot tell these rows apart, so the detail is compared as
    // well.
    EXPECT_EQ(c.code, r.code) << c.what << ": " << r.detail;
    EXPECT_EQ(c.detail, r.detail) << c.what;
  }
}

TEST(UpdateSignatureCheck, PackageFiles) {
  const KeyPair keys;
  const std::string dir = pm::test::makeTempDir("packages");
  const std::string package = std::string(70000, 'q') + "tail";
  ASSERT_TRUE(pm::test::writeFile(dir + "/good.zip", package));
  const std::string signature = keys.sign(package);
  vxupdate::VerifyResult r =
      vxupdate::verify_file(dir + "/good.zip", package.size(), signature, keys.publicText());
  EXPECT_EQ(VerifyCode::ok, r.code) << r.detail;
  EXPECT_EQ("", r.detail);
  for (pm::test::OddFile kind :
       {pm::test::OddFile::fifo, pm::test::OddFile::folder, pm::test::OddFile::devZero}) {
    const std::string path = dir + "/odd" + std::to_string(int(kind));
    ASSERT_TRUE(pm::test::makeOddFile(kind, path));
    // Key and signature are well formed and no length is announced, so the refusal has to come
    // from reading. A fifo can wait for a writer and /dev/zero has no end: a check that simply
    // read to the end would hang here.
    r = vxupdate::verify_file(path, 0, signature, keys.publicText());
    EXPECT_EQ(VerifyCode::incomplete, r.code) << pm::test::oddFileName(kind);
    EXPECT_EQ("the downloaded file could not be read", r.detail) << pm::test::oddFileName(kind);
  }
  r = vxupdate::verify_file(dir + "/missing.zip", 0, signature, keys.publicText());
  EXPECT_EQ(VerifyCode::incomplete, r.code);
  // The file is checked as verify_bytes checks its bytes.
  r = vxupdate::verify_file(dir + "/good.zip", package.size() + 1, signature, keys.publicText());
  EXPECT_EQ(VerifyCode::incomplete, r.code);
  EXPECT_EQ("downloaded 70004 bytes, the appcast says 70005", r.detail);
  r = vxupdate::verify_file(dir + "/good.zip", 0, keys.sign(package + "x"), keys.publicText());
  EXPECT_EQ(VerifyCode::bad_signature, r.code);
  EXPECT_EQ("the Ed25519 signature does not verify", r.detail);

  // A read that fails, and a file that ends early, are no package.
  static int fault;
  // The lambda captures nothing, so the value to inject reaches it through the static fault.
  // Returning 0 lets a step go on; another value replaces the outcome of the read.
  pm::setInputFileFaultHook([](pm::InputFileStep step, const std::string&, size_t*) {
    return step == pm::InputFileStep::Read ? fault : 0;
  });
  for (int f : {EIO, pm::kInputFileEnd}) {
    fault = f;
    r = vxupdate::verify_file(dir + "/good.zip", 0, signature, keys.publicText());
    EXPECT_EQ(VerifyCode::incomplete, r.code) << f;
    EXPECT_EQ("the downloaded file could not be read", r.detail) << f;
  }
  // The hook applies to the whole process, so it has to go before read_file below and before later
  // tests read files.
  pm::setInputFileFaultHook(nullptr);
  // The vector starts filled to show that read_file drops old contents. An empty file is a
  // successful read of zero bytes, not an error.
  std::vector<uint8_t> bytes{1, 2, 3};
  ASSERT_TRUE(pm::test::writeFile(dir + "/empty", ""));
  EXPECT_TRUE(vxupdate::read_file(dir + "/empty", bytes));
  EXPECT_TRUE(bytes.empty());
}

// The file is hashed as it is read; the verdict must be libsodium's one-shot verdict on the same
// bytes, for good signatures and for each way a signature can be wrong.
TEST(UpdateSignatureCheck, TheStreamedCheckAgreesWithLibsodium) {
  const KeyPair keys, other;
  const std::string dir = pm::test::makeTempDir("streamed");
  // At 262144 bytes a read, this is two full reads and a tail of 75713 bytes, so the hash has to
  // carry over between reads and end on a partial one.
  std::string package(600001, '\0'); // over two read buffers, not a multiple of one
  for (size_t i = 0; i < package.size(); ++i) package[i] = char((i * 7919) >> 3);
  ASSERT_TRUE(pm::test::writeFile(dir + "/p.zip", package));
  ASSERT_TRUE(pm::test::writeFile(dir + "/empty.zip", ""));
  const std::string good = keys.signatureBytes(package);
  // S + L: the same scalar, not in canonical form, which libsodium refuses.
  static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  std::string nonCanonical = good;
  unsigned carry = 0;
  // S is the second half of the signature, stored little-endian, so the addition starts at byte 32
  // and carries upwards: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. The cast keeps bytes above
  // 0x7f from counting as negative. S is below L, so the sum stays under 2^254 and the last carry
  // is 0.
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(nonCanonical[32 + i]) + kOrder[i] + carry;
    nonCanonical[32 + i] = char(sum & 0xFF);
    carry = sum >> 8;
  }
  // The string is taken by value, so good and package stay intact. Offset 3 falls in R (bytes 0 to
  // 31), offset 40 in S (bytes 32 to 63).
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string file;
    std::string message; // what the file holds
    std::string signature;
    const unsigned char* publicKey;
    VerifyCode code;
  } cases[] = {
      {"good", "p.zip", package, good, keys.publicKey, VerifyCode::ok},
      {"empty package", "empty.zip", "", keys.signatureBytes(""), keys.publicKey, VerifyCode::ok},
      {"signed other bytes", "p.zip", package, keys.signatureBytes(flipped(package, package.size() - 1)),
       keys.publicKey, VerifyCode::bad_signature},
      {"R changed", "p.zip", package, flipped(good, 3), keys.publicKey, VerifyCode::bad_signature},
      {"S changed", "p.zip", package, flipped(good, 40), keys.publicKey, VerifyCode::bad_signature},
      {"S not canonical", "p.zip", package, nonCanonical, keys.publicKey, VerifyCode::bad_signature},
      {"another key", "p.zip", package, good, other.publicKey, VerifyCode::bad_signature},
  };
  for (const Case& c : cases) {
    const std::string key(reinterpret_cast<const char*>(c.publicKey), crypto_sign_PUBLICKEYBYTES);
    const bool sodium =
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(c.signature.data()),
                                    reinterpret_cast<const unsigned char*>(c.message.data()),
                                    c.message.size(), c.publicKey) == 0;
    // The expected code is first held against libsodium itself, so a wrong row shows up apart from
    // a wrong verify_file.
    EXPECT_EQ(c.code == VerifyCode::ok, sodium) << c.what;
    const vxupdate::VerifyResult r = vxupdate::verify_file(dir + "/" + c.file, 0, b64(c.signature), b64(key));
    EXPECT_EQ(c.code, r.code) << c.what << ": " << r.detail;
  }
}

// A package is never read whole: its size is judged before any read, and its bytes pass through
// one buffer.
TEST(UpdateSignatureCheck, APackageIsReadThroughOneBuffer) {
  const KeyPair keys;
  const std::string dir = pm::test::makeTempDir("buffered");
  const std::string package(3u << 20, 'p');
  ASSERT_TRUE(pm::test::writeFile(dir + "/p.zip", package));
  static size_t largestRead, reads;
  // Statics keep their values if the test is repeated in one process, so the counts start over
  // here.
  largestRead = reads = 0;
  pm::setInputFileFaultHook([](pm::InputFileStep step, const std::string&, size_t* length) {
    if (step == pm::InputFileStep::Read) {
      ++reads;
      largestRead = std::max(largestRead, *length);
    }
    return 0;
  });
  // The signature is valid, so the announced 2048 against 3145728 real bytes is the only reason to
  // refuse. reads is still 0 afterwards and needs no reset before the second call.
  const vxupdate::VerifyResult sized =
      vxupdate::verify_file(dir + "/p.zip", 2048, keys.sign(package), keys.publicText());
  EXPECT_EQ(VerifyCode::incomplete, sized.code);
  EXPECT_EQ(0u, reads);
  const vxupdate::VerifyResult r =
      vxupdate::verify_file(dir + "/p.zip", package.size(), keys.sign(package), keys.publicText());
  pm::setInputFileFaultHook(nullptr);
  EXPECT_EQ(VerifyCode::ok, r.code) << r.detail;
  // The package is exactly 12 * 262144 bytes, so reads within the limit below need at least twelve
  // calls. More are allowed, for example one that finds the end.
  EXPECT_GE(reads, 12u);
  EXPECT_LE(largestRead, size_t(262144));
}

TEST(UpdateSignatureCheck, UserTexts) {
  struct Case {
    // Plain integers let the table hold 6 and -1 as well, which give an empty text just as 0 does.
    // 3 and 4 share one text, so the user sees no difference between them.
    int code;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "This build has no update key: updates are disabled."},
      {2, "This build's update key is invalid: updates are disabled."},
      {3, "The update is improperly signed and will not be installed."},
      {4, "The update is improperly signed and will not be installed."},
      {5, "The update is incomplete and will not be installed."},
      {6, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, vxupdate::verify_message(VerifyCode(c.code))) << c.code;
}

} // namespace
