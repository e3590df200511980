// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256, Base64, random bytes and UUIDs, and pmtool against sha256sum and base64.
#include "foundation/crypto.h"

#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Crypto, Sha256MatchesTheStandardVectors) {
  // The row for the empty input must stay first: cases[0].second serves below as the digest of no
  // data.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, digest] : cases) {
    EXPECT_EQ(digest, pm::crypto::sha256Hex(input)) << input.size();
    // The same digest when the input arrives in uneven pieces.
    pm::crypto::Sha256 hasher;
    // Piece lengths run 1, 4, 13, 40, 121 and so on, so updates end inside a 64-byte hash block as
    // well as spanning several. substr clips the last piece: the 56-byte input arrives as 1, 4, 13
    // and 38. The empty input skips the loop, which tests finishing without any update.
    for (size_t pos = 0, step = 1; pos < input.size(); pos += step, step = step * 3 + 1) {
      hasher.update(std::string_view(input).substr(pos, step));
    }
    EXPECT_EQ(digest, hasher.finishHex());
    // No update came since the last finish, so a hasher that kept its old state would not give the
    // empty digest here.
    EXPECT_EQ(cases[0].second, hasher.finishHex()) << "finishing starts over";
  }
  EXPECT_EQ(cases[0].second, pm::crypto::sha256Hex(nullptr, 0));
}

TEST(Crypto, Base64FollowsRfc4648) {
  // Rows "f" to "foobar" go through each padding length twice. The last row's bits split into 62,
  // 63, 62, 63, the two digits that differ in the URL-safe alphabet.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(text, pm::crypto::base64Encode(bytes));
    const auto back = pm::crypto::base64Decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(bytes, *back);
  }
  // Decoding is strict. "Zg=" and "Zg" lack padding, and "Z===" has only 6 bits, too few for a
  // byte. "Zh==" would give "f" like "Zg==", but its four unused bits are 0001 instead of zero.
  // The last one carries on after its padding.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!", "Zm 9v", "Zh==", "Zm9vYg==Zg=="}) {
    EXPECT_FALSE(pm::crypto::base64Decode(bad).has_value()) << bad;
  }
}

TEST(Crypto, RandomBytesFillTheBuffer) {
  unsigned char untouched[4] = {1, 2, 3, 4};
  // A request for zero bytes counts as success and must write nothing.
  EXPECT_TRUE(pm::crypto::randomBytes(untouched, 0));
  EXPECT_EQ(0, std::memcmp(untouched, "\x01\x02\x03\x04", 4));
  // A large request crosses getrandom's single-call limit and must still be filled whole.
  std::vector<unsigned char> a(1 << 20, 0), b(1 << 20, 0);
  ASSERT_TRUE(pm::crypto::randomBytes(a.data(), a.size()));
  ASSERT_TRUE(pm::crypto::randomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  // The last kilobyte is not left at zero (a short fill would leave it so).
  size_t zeros = 0;
  for (size_t i = a.size() - 1024; i < a.size(); ++i) zeros += a[i] == 0;
  // Random data holds about 1024 / 256 = 4 zero bytes here, so 32 leaves ample room for chance,
  // while an unfilled tail would count 1024.
  EXPECT_LT(zeros, 32u);
}

TEST(Crypto, UuidsAreVersion4UpperCaseAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    const std::string id = pm::crypto::uuidString();
    ASSERT_EQ(36u, id.size()) << id;
    for (size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ('-', id[k]) << id;
      } else {
        ASSERT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'A' && id[k] <= 'F')) << id;
      }
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // variant's top bits 10 leave only 8, 9, A or B.
    ASSERT_EQ('4', id[14]) << id;
    ASSERT_NE(std::string::npos, std::string("89AB").find(id[19])) << id;
    seen.insert(id);
  }
  EXPECT_EQ(10000u, seen.size());
}

// Inputs for the tools: empty, short, every byte value, and one that crosses pmtool's
// read chunk with a length that is not a multiple of 3.
std::vector<std::string> toolInputs() {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(char(i));
  std::string big;
  // The length is 393223, which leaves 1 over when divided by 3, so the Base64 text must end in
  // "==".
  for (size_t i = 0; i < 3 * 65536 * 2 + 7; ++i) big.push_back(char((i * 7919) >> 3));
  return {"", "a", "ab\n", allBytes, big};
}

TEST(CryptoTool, OutputEqualsTheStandardTools) {
  struct Case {
    const char* command;
    std::vector<std::string> reference;
    size_t keep; // leading bytes of the reference output to compare (sha256sum adds the name)
    const char* end;
  };
  const std::vector<Case> cases = {
      {"sha256", {"sha256sum"}, 64, "\n"},
      {"base64", {"base64", "-w0"}, std::string::npos, ""},
  };
  const std::string dir = pm::test::makeTempDir("tools");
  const std::string file = dir + "/input.bin";
  for (const auto& c : cases) {
    // The skip returns from the whole test, so a missing program also ends the checks for the rows
    // after it.
    if (!pm::test::haveProgram(c.reference[0])) GTEST_SKIP() << c.reference[0] << " missing";
    for (const std::string& input : toolInputs()) {
      ASSERT_TRUE(pm::test::writeFile(file, input));
      std::vector<std::string> reference = c.reference;
      reference.push_back(file);
      std::string expected, fromFile, fromStdin;
      ASSERT_EQ(0, pm::test::run(reference, &expected));
      // For sha256sum this keeps the 64 hex digits, drops the file name and puts the newline back.
      // For base64, npos keeps everything, and -w0 means no line breaks to allow for.
      expected = expected.substr(0, c.keep) + c.end;
      ASSERT_EQ(0, pm::test::run({pm::test::binPath("pmtool"), c.command, file}, &fromFile));
      ASSERT_EQ(0, pm::test::run({pm::test::binPath("pmtool"), c.command}, &fromStdin, input));
      EXPECT_EQ(expected, fromFile) << c.command << " of " << input.size() << " bytes";
      EXPECT_EQ(expected, fromStdin) << c.command << " of " << input.size() << " bytes from standard input";
    }
  }
}

TEST(CryptoTool, ErrorsAndUuidCounts) {
  std::string out;
  // Exit status 1 stands for a file that cannot be read, and 2 for wrong arguments such as a count
  // that is no number or a second file.
  EXPECT_EQ(1, pm::test::run({pm::test::binPath("pmtool"), "sha256", "/nonexistent/file"}, &out));
  EXPECT_NE(std::string::npos, out.find("cannot open")) << out;
  EXPECT_EQ(2, pm::test::run({pm::test::binPath("pmtool"), "uuid", "x"}, &out));
  EXPECT_EQ(2, pm::test::run({pm::test::binPath("pmtool"), "base64", "a", "b"}, &out));
  ASSERT_EQ(0, pm::test::run({pm::test::binPath("pmtool"), "uuid", "3"}, &out));
  // Each UUID takes 36 characters and a newline, so three make 111 bytes. Without a count, one is
  // printed.
  ASSERT_EQ(3u * 37u, out.size()) << out;
  ASSERT_EQ(0, pm::test::run({pm::test::binPath("pmtool"), "uuid"}, &out));
  EXPECT_EQ(37u, out.size()) << out;
}

} // namespace
