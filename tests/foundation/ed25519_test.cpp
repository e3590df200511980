// SPDX-License-Identifier: GPL-3.0-or-later
// Ed25519 signature checks (the standard's test vectors, tampered inputs) and lenient Base64.
#include "foundation/crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <string>

namespace {

// Checks Ed25519 verification and the lenient Base64 decoder in pm::crypto. The vectors are hex
// text, which fromHex turns into binary strings that may hold zero bytes. Two tests walk the same
// kVectors, so a vector added there is first verified as it stands and then damaged byte by byte.
// A third test signs a message of its own with libsodium, and the last runs a table through the
// Base64 decoder.
std::string fromHex(const std::string& hex) {
  std::string out;
  // The bound skips a lone last digit: "af8" gives the one byte 0xaf. Empty text gives an empty
  // string, which the first vector's message needs.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The fields are hex text. The secret is the 32-byte seed, not the 64-byte secret key that
// libsodium derives from it.
struct Vector {
  const char* secret;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe24"
     "655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aee"
     "b00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28d"
     "c027beceea1ec40a"},
};

TEST(Ed25519Verify, StandardVectorsVerify) {
  for (const Vector& v : kVectors) {
    EXPECT_TRUE(pm::crypto::ed25519Verify(fromHex(v.message), fromHex(v.signature), fromHex(v.publicKey)))
        << v.publicKey;
    // The public key is the one the secret seed gives.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    // The temporary string lives until the whole call expression ends, so its data() stays valid
    // while libsodium reads the seed.
    ASSERT_EQ(0, crypto_sign_seed_keypair(pk, sk,
                                          reinterpret_cast<const unsigned char*>(fromHex(v.secret).data())));
    // The explicit length keeps a zero byte inside the key from ending the string early.
    EXPECT_EQ(fromHex(v.publicKey), std::string(reinterpret_cast<char*>(pk), sizeof pk));
  }
}

TEST(Ed25519Verify, OneFlippedByteFails) {
  for (const Vector& v : kVectors) {
    const std::string message = fromHex(v.message), signature = fromHex(v.signature),
                      key = fromHex(v.publicKey);
    // The first vector's message is empty, so this loop does nothing for it; the other two give
    // one and two damaged messages.
    for (size_t i = 0; i < message.size(); ++i) {
      std::string m = message;
      m[i] ^= 1;
      EXPECT_FALSE(pm::crypto::ed25519Verify(m, signature, key)) << "message byte " << i;
    }
    // A signature is two 32-byte halves, and these are the first and last byte of both. In byte 63
    // the flip turns 0x0b into 0x4b, which lifts the second half above the range a valid signature
    // can have.
    for (size_t i : {size_t(0), size_t(31), size_t(32), size_t(63)}) {
      std::string s = signature;
      s[i] ^= 0x40;
      EXPECT_FALSE(pm::crypto::ed25519Verify(message, s, key)) << "signature byte " << i;
    }
    for (size_t i : {size_t(0), size_t(17), size_t(31)}) {
      std::string k = key;
      k[i] ^= 0x02;
      EXPECT_FALSE(pm::crypto::ed25519Verify(message, signature, k)) << "key byte " << i;
    }
    EXPECT_FALSE(pm::crypto::ed25519Verify(message + "x", signature, key));
    // A signature one byte short and a key one byte long have to give false as well, so length is
    // part of what is verified.
    EXPECT_FALSE(pm::crypto::ed25519Verify(message, signature.substr(0, 63), key));
    EXPECT_FALSE(pm::crypto::ed25519Verify(message, signature, key + "x"));
  }
}

TEST(Ed25519Verify, LargeMessageSignedByLibsodium) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  ASSERT_EQ(0, crypto_sign_keypair(pk, sk));
  std::string message(3 << 20, '\0');
  // The product is shifted first and then cut to its low eight bits: i = 1 gives 0x9e, i = 2 gives
  // 0x13c and so 0x3c. The message is the same on every run, while the key pair is new each time.
  for (size_t i = 0; i < message.size(); ++i) message[i] = char(i * 2654435761u >> 24);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk);
  const std::string sig(reinterpret_cast<char*>(signature), sizeof signature),
      key(reinterpret_cast<char*>(pk), sizeof pk);
  EXPECT_TRUE(pm::crypto::ed25519Verify(message, sig, key));
  // One changed bit in the middle of 3 MiB must be enough, so the whole message has to go into the
  // check.
  message[message.size() / 2] ^= 1;
  EXPECT_FALSE(pm::crypto::ed25519Verify(message, sig, key));
}

TEST(Base64Lenient, Table) {
  struct Case {
    // A std::string rather than a char pointer, so that a row can hold a zero byte by giving its
    // length.
    std::string text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"", true, ""},
      {"TWFu", true, "Man"},
      {"TWE=", true, "Ma"},
      {"TQ==", true, "M"},
      {"TQ", true, "M"}, // padding may be missing
      {"TWE", true, "Ma"},
      {"TW\r\nF u\t", true, "Man"}, // line breaks, tabs and spaces anywhere
      {"T\nW\nE\n=\n", true, "Ma"},
      {"=TQ", false, ""}, // data after "="
      {"TQ=a", false, ""},
      {"TQ===", false, ""}, // three "=" fail
      {"T=Q", false, ""},
      {"TW-u", false, ""}, // the URL-safe alphabet is not Base64
      {"TW_u", false, ""},
      {std::string("TW\0u", 4), false, ""},
      {"TW\x0bu", false, ""}, // vertical tab and form feed are not skipped
      {"TW\x0cu", false, ""},
      {"TW\xc3\xa9u", false, ""},
      {"QUJD\nREVG\n", true, "ABCDEF"},
  };
  for (const Case& c : cases) {
    const auto decoded = pm::crypto::base64DecodeLenient(c.text);
    EXPECT_EQ(c.ok, decoded.has_value()) << c.text;
    // A wrong verdict is already reported above; this guard keeps an empty result from being
    // dereferenced.
    if (decoded && c.ok) {
      EXPECT_EQ(c.bytes, *decoded) << c.text;
    }
  }
  // The strict decoder keeps refusing what only the lenient one takes.
  EXPECT_FALSE(pm::crypto::base64Decode("TQ"));
  // Only the line break sets this text apart from "TWFu", so no missing padding can be the reason
  // for the refusal.
  EXPECT_FALSE(pm::crypto::base64Decode("TW\nFu"));
}

} // namespace
