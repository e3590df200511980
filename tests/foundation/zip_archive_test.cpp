// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP archives in memory: reading what Python's zipfile writes, CRC checks, and writing archives
// that zipfile accepts.
#include "foundation/zip_archive.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Python's zipfile makes the archives that the reader is tested on, while the writer test goes the
// other way and lets Python check what the writer made. The statements are Python source that adds
// entries through the variable z. A failure is only recorded by EXPECT, because ASSERT needs a
// function returning void, so the caller still goes on with whatever readFile gives.
std::string pythonZip(const std::string& statements) {
  const std::string path = pm::test::makeTempDir("zip") + "/a.zip";
  std::string output;
  EXPECT_TRUE(pm::test::makePythonZip(path, statements, &output)) << output;
  return pm::test::readFile(path);
}

// Name and data are Python expressions, not plain text, so they carry their own quotes and may
// compute: "bytes(range(256)) * 800" becomes 204800 bytes of data.
std::string entry(const std::string& name, const std::string& data, const char* mode, bool deflate) {
  return pm::test::zipEntry(name, data, mode, deflate);
}

// Matches the exact name, case included, unlike Reader::find. The result points into the reader's
// entry list, so the reader must outlive it; null means no such entry.
const pm::zip::Entry* named(const pm::zip::Reader& reader, const std::string& name) {
  for (const auto& e : reader.entries()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TEST(ZipArchive, ReadsEntriesPythonWrote) {
  const std::string bytes = pythonZip(
      entry("'a.txt'", "b'alpha'", "0o100644", false) +
      entry("'Dir/b.bin'", "bytes(range(256)) * 800", "0o100600", true) +
      entry("'run.sh'", "b'#!/bin/sh\\n'", "0o100755", true) +
      entry("'link'", "b'a.txt'", "0o120777", false) + "z.writestr('Dir/', b'')\n" +
      pm::test::zipDosEntry("'plain'", "b'no unix mode'") + "z.writestr('back\\\\slash.txt', b'x')\n");
  std::string error;
  auto reader = pm::zip::Reader::open(bytes, &error);
  ASSERT_TRUE(reader) << error;
  // Seven is four from entry(), the folder 'Dir/', 'plain' and the name with a backslash. That
  // name is escaped for C++ and again for Python, so the archive holds a single backslash.
  ASSERT_EQ(7u, reader->entries().size());
  struct Case {
    const char* name;
    bool directory;
    bool unix;
    uint32_t type;
    uint32_t mode;
    uint64_t size;
  } cases[] = {
      {"a.txt", false, true, S_IFREG, 0644, 5},     {"Dir/b.bin", false, true, S_IFREG, 0600, 256 * 800},
      {"run.sh", false, true, S_IFREG, 0755, 10},   {"link", false, true, S_IFLNK, 0777, 5},
      {"Dir/", true, true, S_IFDIR, 0755, 0},       {"plain", false, false, 0, 0, 12},
      {"back\\slash.txt", false, true, 0, 0600, 1}, // writestr by name: permissions only
  };
  for (const Case& c : cases) {
    const pm::zip::Entry* e = named(*reader, c.name);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(c.directory, e->directory) << c.name;
    EXPECT_EQ(c.unix, e->unixAttributes) << c.name;
    EXPECT_EQ(c.type, e->unixType) << c.name;
    // zipfile picks the permissions of 'Dir/' itself and 'plain' has none, so the mode column of
    // those two rows is not compared.
    if (c.unix && c.type != S_IFDIR) {
      EXPECT_EQ(c.mode, e->unixMode) << c.name;
    }
    EXPECT_EQ(c.size, e->size) << c.name;
  }
  EXPECT_EQ("alpha", reader->read(named(*reader, "a.txt")->index).value_or(""));
  // A symbolic link's data is the path it points to.
  EXPECT_EQ("a.txt", reader->read(named(*reader, "link")->index).value_or(""));

  // The deflated entry streamed in pieces is the same as read whole.
  const uint64_t big = named(*reader, "Dir/b.bin")->index;
  std::string streamed;
  size_t pieces = 0;
  ASSERT_TRUE(reader->stream(big, [&](const void* data, size_t size) {
    streamed.append(static_cast<const char*>(data), size);
    ++pieces;
    return true;
  }));
  std::string expected;
  for (int i = 0; i < 800; ++i)
    for (int b = 0; b < 256; ++b) expected.push_back(char(b));
  EXPECT_EQ(expected, streamed);
  EXPECT_GT(pieces, 1u);
  // A limit of 1000 bytes is far below the entry's 204800, so the read fails instead of returning
  // a shortened text.
  EXPECT_FALSE(reader->read(big, &error, 1000));
  // A receiver that returns false stops the stream, and that counts as failure.
  EXPECT_FALSE(reader->stream(
      big, [](const void*, size_t) { return false; }, &error));

  // Found by the whole name, ignoring case; not by its last part alone.
  EXPECT_EQ(big, reader->find("dIR/B.BIN").value_or(999));
  EXPECT_FALSE(reader->find("b.bin"));
  EXPECT_FALSE(reader->find("missing"));
}

TEST(ZipArchive, DamagedEntryFailsItsCrcCheck) {
  std::string bytes = pythonZip(entry("'good.txt'", "b'fine'", "0o100644", false) +
                                entry("'bad.txt'", "b'MARKER-stored-data-of-the-entry'", "0o100644", false));
  const size_t at = bytes.find("MARKER-stored");
  ASSERT_NE(std::string::npos, at);
  // Flips the lowest bit of the K in MARKER, making it J. The entry is stored uncompressed, so its
  // text can be found in the archive, and no length or offset changes: only the checksum can tell.
  bytes[at + 3] ^= 0x01;
  auto reader = pm::zip::Reader::open(bytes);
  // Opening still succeeds, since the damage shows only when that entry is read, and its neighbour
  // stays readable.
  ASSERT_TRUE(reader);
  EXPECT_EQ("fine", reader->read(*reader->find("good.txt")).value_or(""));
  std::string error;
  EXPECT_FALSE(reader->read(*reader->find("bad.txt"), &error));
  EXPECT_EQ("CRC error", error);
}

TEST(ZipArchive, WhatIsNoArchiveIsRefused) {
  const std::string empty = pythonZip("");
  // An archive without entries is just the end of central directory record, 22 bytes when it has
  // no comment. Cutting one byte off below makes it invalid.
  ASSERT_EQ(22u, empty.size());
  auto reader = pm::zip::Reader::open(empty);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->entries().empty());
  for (const std::string& bytes :
       {std::string(), std::string("hello"), empty.substr(0, 21), std::string(100, 'z')}) {
    std::string error;
    EXPECT_FALSE(pm::zip::Reader::open(bytes, &error)) << bytes.size();
    EXPECT_FALSE(error.empty());
  }
}

TEST(ZipArchive, WrittenArchivePassesPythonsTest) {
  pm::zip::Writer writer;
  std::string big;
  // Repeats "abcdefg", which deflates to well under the tenth checked below.
  for (int i = 0; i < 100000; ++i) big += char('a' + i % 7);
  ASSERT_TRUE(writer.addFile("note.txt", "stored text", pm::zip::Compression::stored));
  ASSERT_TRUE(writer.addFolder("pictures"));
  ASSERT_TRUE(writer.addFile("pictures/big.txt", big));
  ASSERT_TRUE(writer.addFile("pictures/empty", "", pm::zip::Compression::deflated, 0600));
  ASSERT_TRUE(writer.addFile("caf\xc3\xa9.txt", "utf-8 name"));
  std::string error;
  const auto bytes = writer.finish(&error);
  ASSERT_TRUE(bytes) << error;
  EXPECT_LT(bytes->size(), big.size() / 10); // deflated

  const std::string path = pm::test::makeTempDir("written") + "/w.zip";
  ASSERT_TRUE(pm::test::writeFile(path, *bytes));
  std::string output;
  // testzip reads every entry and returns the first name with a bad checksum, or None.
  ASSERT_EQ(
      0, pm::test::run({"python3", "-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "assert z.testzip() is None\n"
                        "for i in z.infolist():\n"
                        "    print(i.filename, i.compress_type, oct(i.external_attr >> 16), i.file_size)\n",
                        path},
                       &output))
      << output;
  // Entries come back in the order added. Type 0 is stored and 8 is deflated, the default here,
  // even for the empty file. The folder gains a trailing slash, and files without a given mode get
  // 0644. The accented name reads correctly only if the archive marks it as UTF-8.
  EXPECT_EQ("note.txt 0 0o100644 11\n"
            "pictures/ 0 0o40755 0\n"
            "pictures/big.txt 8 0o100644 100000\n"
            "pictures/empty 8 0o100600 0\n"
            "caf\xc3\xa9.txt 8 0o100644 10\n",
            output);

  auto reader = pm::zip::Reader::open(*bytes);
  ASSERT_TRUE(reader);
  EXPECT_EQ(big, reader->read(*reader->find("pictures/big.txt")).value_or(""));
  EXPECT_FALSE(writer.finish()); // spent

  pm::zip::Writer none;
  // Finishing with nothing added is no error: it gives a valid archive with an empty name list.
  const auto emptyArchive = none.finish();
  ASSERT_TRUE(emptyArchive);
  const std::string emptyPath = pm::test::makeTempDir("empty") + "/e.zip";
  ASSERT_TRUE(pm::test::writeFile(emptyPath, *emptyArchive));
  EXPECT_EQ(0, pm::test::run({"python3", "-c",
                              "import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).namelist() == []",
                              emptyPath},
                             &output))
      << output;
}

} // namespace
