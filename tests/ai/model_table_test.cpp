// SPDX-License-Identifier: GPL-3.0-or-later
// The model table and store: rows and their texts, the build's source lines, where installed files
// are found, and the check of an installed file against its row.
#include "ai/model_runtime.h"
#include "ai/model_table.h"
#include "foundation/crypto.h"
#include "foundation/folders.h"
#include "tests/ai/ai_test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace models = pm::ai::models;
using models::Model;
using pm::test::ai::bytesOf;
using pm::test::ai::kYunetSize;
using pm::test::ai::logCount;

// The yunet row published at a made-up address with the digest of these bytes.
void publishYunet(const std::string& bytes) {
  // One source line has five tab-separated fields: model id, source, address, SHA-256 and credit
  // line. The digest is worked out from the bytes passed in, so a file holding exactly these bytes
  // passes the later check and a file holding others is refused.
  models::setSourcesForTesting("yunet-2023mar\texample.org/faces\thttps://example.org/faces.onnx\t" +
                               pm::crypto::sha256Hex(bytes) + "\tFaces contributors, MIT\n");
}

TEST(ModelTable, RowsTagsAndSizeTexts) {
  EXPECT_STREQ("detr-resnet50-panoptic", models::info(Model::detrPanoptic).id);
  EXPECT_STREQ("face_detection_yunet_2023mar.onnx", models::info(Model::yunet).file);
  EXPECT_STREQ("CLIP ViT-B/32 image encoder (ONNX)", models::info(Model::searchEmbedding).displayName);
  EXPECT_EQ(351685709, models::info(Model::searchEmbedding).sizeBytes);
  EXPECT_STREQ("Apache License 2.0", models::info(Model::modnet).licence);
  // A tag is "onnx:", the row's id, "@" and a revision text. A changed id or revision therefore
  // changes the tag.
  EXPECT_EQ("onnx:isnet-general-use@v0.0.0", models::tag(Model::isnetGeneralUse));
  EXPECT_EQ("onnx:detr-resnet50-panoptic@ea24b2d", models::tag(Model::detrPanoptic));
  EXPECT_EQ("onnx:yunet-2023mar@2023mar", models::tag(Model::yunet));
  EXPECT_EQ("0.2 MB", models::sizeText(kYunetSize));
  // Sizes are counted in millions of bytes and rounded to one decimal: 172282717 / 1000000 is
  // 172.28, shown as 172.3. With units of 1048576 bytes it would read 164.3.
  EXPECT_EQ("172.3 MB", models::sizeText(172282717));
}

TEST(ModelTable, TheBuildsOwnSourcesPublishEveryRowInFormWithoutComplaint) {
  // Accepts the two forms a revision may have. Exactly 40 characters must be lowercase
  // hexadecimal; a shorter text may not be empty or hold a blank, a tab or a slash, and a longer
  // one fails.
  const auto isRevision = [](const std::string& text) {
    // A 40-digit commit or a release tag such as "v0.0.0" or "2023mar".
    if (text.size() == 40) return text.find_first_not_of("0123456789abcdef") == std::string::npos;
    return !text.empty() && text.size() < 40 && text.find_first_of(" \t/") == std::string::npos;
  };
  for (int i = 0; i < models::kModelCount; ++i) {
    const models::ModelInfo& row = models::info(Model(i));
    SCOPED_TRACE(row.id);
    // Copied into strings because the row's fields are C strings, and the checks below search and
    // cut them.
    const std::string url = row.url, digest = row.sha256, source = row.source, attribution = row.attribution;
    EXPECT_TRUE(models::isPublished(Model(i)));
    EXPECT_EQ(0u, url.rfind("https://", 0)) << url;
    EXPECT_EQ(std::string::npos, url.find_first_of(" \t\"<>")) << url;
    // The address names the file of the row's revision wherever the publisher puts a revision in it.
    if (std::string(row.revision).size() == 40 || std::string(row.revision)[0] == 'v')
      EXPECT_NE(std::string::npos, url.find(std::string("/") + row.revision + "/")) << url;
    EXPECT_EQ(64u, digest.size());
    EXPECT_EQ(std::string::npos, digest.find_first_not_of("0123456789abcdef")) << digest;
    EXPECT_GT(row.sizeBytes, 0);
    EXPECT_TRUE(isRevision(row.revision)) << row.revision;
    // The source is host and repository path, and the address is on that host or its file server.
    const size_t slash = source.find('/');
    // An ASSERT, because the cut below needs the slash: npos + 1 wraps to 0, and the whole source
    // would then pass as the repository.
    ASSERT_NE(std::string::npos, slash) << source;
    EXPECT_EQ(std::string::npos, source.find("://")) << source;
    const std::string repository = source.substr(slash + 1);
    // Only the repository path must occur in the address, not the host, so an address on a
    // separate file server still passes.
    EXPECT_NE(std::string::npos, url.find(repository)) << url << " / " << source;
    // The credit line: owner and repository, the licence's short name, the rights holder.
    EXPECT_NE(std::string::npos, attribution.find('/')) << attribution;
    const std::string licence = row.licence;
    // A licence text starting with "MIT" needs ", MIT, " in the credit line, and every other text
    // needs ", Apache-2.0, ". A row under a third licence fails here until this choice is
    // extended.
    EXPECT_NE(std::string::npos,
              attribution.find(licence.rfind("MIT", 0) == 0 ? ", MIT, " : ", Apache-2.0, "))
        << attribution;
    // Something must follow the last comma and blank: "Owner/repo, MIT, Holder" passes, while a
    // line ending in ", MIT, " has no rights holder and fails.
    EXPECT_GT(attribution.size(), attribution.rfind(", ") + 2) << attribution;
  }
  // No two rows share an address or a digest.
  for (int i = 0; i < models::kModelCount; ++i)
    for (int j = i + 1; j < models::kModelCount; ++j) {
      // j starts at i + 1, so each pair is compared once and no row is compared with itself.
      EXPECT_STRNE(models::info(Model(i)).url, models::info(Model(j)).url);
      EXPECT_STRNE(models::info(Model(i)).sha256, models::info(Model(j)).sha256);
    }
  // A source line that cannot be used is logged and skipped, so a count of zero shows that every
  // line of the build was taken.
  EXPECT_EQ(0, logCount("model sources"));
}

TEST(ModelTable, ARowWithoutAddressAndDigestIsUnpublished) {
  pm::test::ai::unpublishAllModels();
  for (int i = 0; i < models::kModelCount; ++i) {
    // Declared inside the loop so that each row has to write its own message; one left from the
    // row before cannot satisfy the comparison.
    std::string message;
    EXPECT_FALSE(models::isPublished(Model(i), &message));
    EXPECT_EQ(std::string("The ") + models::info(Model(i)).displayName +
                  " is not published yet: this version of Plovermark cannot download it.",
              message);
    // EXPECT_STREQ tells a null pointer from an empty text, so an unpublished row must still have
    // a url that can be read.
    EXPECT_STREQ("", models::info(Model(i)).url);
  }
}

TEST(ModelTable, SourceLinesThatCannotBeUsedAreLoggedAndLeftOut) {
  // Well formed without belonging to any file: the form needs 64 lowercase hexadecimal digits, and
  // no file is hashed in this test.
  const std::string digest(64, 'a');
  // The trailing numbers are the line numbers the log is expected to name. Comments and empty
  // lines count too, so a line added here shifts all the numbers after it.
  models::setSourcesForTesting("# a comment\n" // 1
                               "\n"            // 2
                               "yunet-2023mar\tgit.example/faces\thttps://example.org/y.onnx\t" +
                               digest + // 3
                               "\tOwner/faces, MIT\r\n"
                               "no-such-model\t\thttps://example.org/x\t" +
                               digest +
                               "\t\n" // 4
                               "modnet\t\thttp://example.org/m.onnx\t" +
                               digest +
                               "\t\n" // 5
                               "modnet\t\thttps://example.org/m.onnx\t" +
                               digest.substr(1) +
                               "\t\n" // 6
                               "modnet\t\thttps://example.org/m.onnx\t" +
                               std::string(64, 'A') +
                               "\t\n"                                   // 7
                               "modnet\t\thttps://example.org/m.onnx\n" // 8
                               "yunet-2023mar\t\thttps://example.org/again\t" +
                               digest +
                               "\t\n"                         // 9
                               "search-embedding\t\t\t\t\n"); // 10
  for (int line : {4, 5, 6, 7, 8, 9})
    EXPECT_EQ(1, logCount("[ai] model sources: line " + std::to_string(line) + " not used (")) << line;
  for (int line : {1, 2, 3, 10}) EXPECT_EQ(0, logCount("line " + std::to_string(line) + " not used")) << line;
  EXPECT_EQ(1, logCount("line 4 not used (no model has the id \"no-such-model\")"));
  const models::ModelInfo& yunet = models::info(Model::yunet);
  EXPECT_STREQ("git.example/faces", yunet.source);
  EXPECT_STREQ("https://example.org/y.onnx", yunet.url);
  EXPECT_EQ(digest, yunet.sha256);
  EXPECT_STREQ("Owner/faces, MIT", yunet.attribution);
  EXPECT_TRUE(models::isPublished(Model::yunet));
  // None of the four modnet lines was usable, and no part of a refused line may publish the row.
  EXPECT_FALSE(models::isPublished(Model::modnet));
  EXPECT_FALSE(models::isPublished(Model::searchEmbedding));
}

TEST(ModelStore, TheCopyBesideTheProgramWinsAndOnlyRegularFilesCount) {
  const std::string program = pm::test::makeTempDir("program");
  pm::ai::setExecutableFolderForTesting(program);
  const std::string mine = pm::folders::localData("") + "/Models";
  // The folder must be absent here, or the check two steps on could not show that asking for a
  // model made it.
  ASSERT_FALSE(std::filesystem::exists(mine));
  EXPECT_TRUE(models::installedPath(Model::modnet).empty());
  EXPECT_TRUE(std::filesystem::is_directory(mine)); // made when first asked
  EXPECT_EQ(mine, models::folder());

  const std::string file = models::info(Model::modnet).file;
  ASSERT_TRUE(pm::test::writeFile(mine + "/" + file + ".part", "half"));
  EXPECT_FALSE(models::isPresent(Model::modnet)) << "a download's partial file is no model";
  // A folder takes the model's place beside the program, the location that is looked at first.
  std::filesystem::create_directories(program + "/Models/" + file);
  EXPECT_FALSE(models::isPresent(Model::modnet)) << "nor is a folder of its name";
  ASSERT_TRUE(pm::test::writeFile(mine + "/" + file, "model"));
  // The folder of the same name is still beside the program. It must not end the search, which
  // goes on to the user's own folder.
  EXPECT_EQ(mine + "/" + file, models::installedPath(Model::modnet));
  // The empty folder has to go before a file of the same name can be written there.
  std::filesystem::remove(program + "/Models/" + file);
  ASSERT_TRUE(pm::test::writeFile(program + "/Models/" + file, "model"));
  // Both locations now hold a regular file, so this result shows the order of precedence and not
  // just that a file was found.
  EXPECT_EQ(program + "/Models/" + file, models::installedPath(Model::modnet));
  EXPECT_FALSE(models::isPresent(Model::yunet));
  pm::ai::setExecutableFolderForTesting("");
}

TEST(ModelStore, ReadinessNamesTheRuntimeOrTheMissingModel) {
  std::string message;
  // Unpublished: no download is promised, the folder for a copy is named.
  pm::test::ai::unpublishAllModels();
  EXPECT_FALSE(models::isReady(Model::yunet, &message));
  EXPECT_EQ("The YuNet face detection (ONNX) is not published yet: this version of Plovermark cannot download "
            "it. A copy you have can be put in " +
                models::folder() + " as face_detection_yunet_2023mar.onnx.",
            message);
  // Publishing the row changes the answer from naming a folder for a copy to promising a download,
  // though no file is present in either case.
  publishYunet("faces");
  EXPECT_FALSE(models::isReady(Model::yunet, &message));
  EXPECT_EQ("YuNet face detection (ONNX) is not on this PC yet: it is downloaded the first time it is used.",
            message);
  ASSERT_TRUE(pm::test::writeFile(models::folder() + "/face_detection_yunet_2023mar.onnx", "x"));
  // The file holds "x" while the row was published with the digest of "faces". Readiness asks only
  // whether a file is there; comparing its bytes is the work of checkInstalledFile.
  EXPECT_TRUE(models::isReady(Model::yunet));
  // The model stays in the user's folder and only the program's folder changes to an empty one, so
  // the AI library is now the missing part.
  pm::ai::setExecutableFolderForTesting(pm::test::makeTempDir("bare"));
  EXPECT_FALSE(models::isReady(Model::yunet, &message));
  // Only the start of the message is compared, so the text after it may change without failing the
  // test.
  EXPECT_EQ(0u, message.find("the on-device AI library (libonnxruntime.so.1) is not beside plovermark"))
      << message;
  pm::ai::setExecutableFolderForTesting("");
}

TEST(ModelStore, AnUnpublishedModelsFileIsUsedUncheckedAndThatIsLoggedOnce) {
  pm::test::ai::unpublishAllModels();
  const std::string path = models::folder() + "/face_detection_yunet_2023mar.onnx";
  ASSERT_TRUE(pm::test::writeFile(path, "whatever the user put here"));
  std::string error;
  EXPECT_TRUE(models::checkInstalledFile(Model::yunet, path, &error)) << error;
  // The second call must succeed as well but add no line to the log, which the count of 1 below
  // shows.
  EXPECT_TRUE(models::checkInstalledFile(Model::yunet, path, &error));
  EXPECT_EQ(1, logCount("[ai] YuNet face detection (ONNX): " + path +
                        " is used unchecked: this build has no SHA-256 for it"));
  // Without an expected digest there is nothing to compare with, so the file is not even read for
  // hashing.
  EXPECT_EQ(0, models::hashCountForTesting());
}

TEST(ModelStore, APublishedModelsFileIsHashedOncePerRunAndAnyChangeRefusesIt) {
  const std::string bytes = bytesOf(kYunetSize);
  publishYunet(bytes);
  const std::string path = models::folder() + "/face_detection_yunet_2023mar.onnx";
  ASSERT_TRUE(pm::test::writeFile(path, bytes));
  std::string error;
  EXPECT_TRUE(models::checkInstalledFile(Model::yunet, path, &error)) << error;
  EXPECT_TRUE(models::checkInstalledFile(Model::yunet, path, &error)) << error;
  // Two checks, one hash: the second answer comes from the remembered result for the unchanged
  // file.
  EXPECT_EQ(1, models::hashCountForTesting());

  // Each rewrite gets a later modification time of its own, so it is looked at again.
  int64_t second = 1700000000;
  auto rewrite = [&](const std::string& content) {
    // ASSERT returns from the enclosing function, which is possible here because the lambda
    // returns nothing. It leaves only the lambda, not the test.
    ASSERT_TRUE(pm::test::writeFile(path, content));
    // The first entry is the access time and the second the modification time. Setting them
    // outright keeps two quick rewrites from sharing a time.
    const timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    ++second;
  };
  std::string changed = bytes;
  // Flipping one bit keeps the size as it was, so only the digest can tell this file from the
  // published one.
  changed[1000] ^= 1;
  struct Case {
    std::string content;
  } cases[] = {{changed}, {bytes + "x"}, {bytes.substr(1)}};
  // The three cases are the same size with one bit changed, one byte longer and one byte shorter.
  for (const Case& c : cases) {
    rewrite(c.content);
    error.clear();
    EXPECT_FALSE(models::checkInstalledFile(Model::yunet, path, &error)) << c.content.size();
    // The message carries both digests and the address, so the user can see which file is there
    // and where the right one comes from.
    EXPECT_EQ("YuNet face detection (ONNX): the file " + path + " is not the one expected (SHA-256 " +
                  pm::crypto::sha256Hex(c.content) + ", expected " + pm::crypto::sha256Hex(bytes) +
                  "): not loaded. Put the file from " + models::info(Model::yunet).url +
                  " in its place, or remove it so that the model is downloaded again.",
              error);
    EXPECT_FALSE(models::checkInstalledFile(Model::yunet, path, &error));
  }
  // One hash for the accepted file and one for each of the three refused contents make 4, although
  // eight checks were made.
  EXPECT_EQ(4, models::hashCountForTesting()); // once per file, the refusal remembered too
  rewrite(bytes);
  // A refusal holds only for the file as it was: the right bytes with a new modification time are
  // accepted in the same run.
  EXPECT_TRUE(models::checkInstalledFile(Model::yunet, path, &error)) << error;
}

TEST(ModelStore, TheDownloadGuards) {
  // The same model has to give the same lock object every time, or two callers could each hold a
  // lock of their own.
  EXPECT_EQ(&models::lockFor(Model::modnet), &models::lockFor(Model::modnet));
  EXPECT_NE(&models::lockFor(Model::modnet), &models::lockFor(Model::yunet));
  EXPECT_FALSE(models::isDownloading());
  // True means that the caller has taken the single download slot. The second attempt returns
  // false and leaves the first one's claim standing.
  EXPECT_TRUE(models::setDownloading(true));
  EXPECT_FALSE(models::setDownloading(true)) << "one download at a time";
  EXPECT_TRUE(models::isDownloading());
  models::setDownloading(false);
  EXPECT_FALSE(models::isDownloading());
}

} // namespace
