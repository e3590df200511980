// SPDX-License-Identifier: GPL-3.0-or-later
// The six on-device models the program uses but does not ship: their table, where their files
// are looked for, whether one is present, published and ready, its identity text, the check of an
// installed file against the table, and the two guards of the downloads.
//
// A row's source, url, sha256 and attribution are build settings (CMake's PM_MODEL_SOURCES names
// a file of lines "id<TAB>source<TAB>url<TAB>sha256<TAB>attribution", embedded in the program);
// a row without a url and digest is unpublished: it cannot be downloaded, and a copy the user put
// in place is used without a check. PM_DEV_MODEL_SOURCES names another file of such lines (an
// empty value: none), for programs that tests start. Everything here is free of user interface and callable
// from any thread; the table never changes while the program runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace pm::ai::models {

// The row index of the table.
enum class Model : int {
  detrPanoptic = 0,       // scene masks: sky, water, vegetation, architecture, ground
  depthAnythingSmall = 1, // depth
  isnetGeneralUse = 2,    // subject and objects
  modnet = 3,             // people
  yunet = 4,              // faces of the search
  searchEmbedding = 5,    // similarity of the search
};
inline constexpr int kModelCount = 6;

// One row; every text is NUL-terminated UTF-8 and lives for the process.
struct ModelInfo {
  const char* id;
  const char* file;        // the file name it is stored under
  const char* displayName; // in every prompt, title and message
  const char* source;      // the public source (host and repository path); may be empty
  const char* revision;    // upstream commit or release tag
  const char* url;         // https download address; empty when unpublished
  const char* sha256;      // 64 lowercase hexadecimal digits; empty when unpublished
  int64_t sizeBytes;       // the file's exact size
  const char* licence;
  const char* attribution; // upstream credit line; may be empty
};

const ModelInfo& info(Model model);

// The per-user models folder ($XDG_DATA_HOME/plovermark/Models, created); empty when unknown.
std::string folder();

// The model's file: beside the program (executableFolder()/Models/<file>) first, then in the
// per-user folder; only a regular file counts (never the ".part" of a download). Empty when none.
std::string installedPath(Model model);
bool isPresent(Model model);

// Whether the row has a 64-character digest, a url and a size; else, in message, "The <name> is not
// published yet: this version of Plovermark cannot download it."
bool isPublished(Model model, std::string* message = nullptr);

// The answer for a model that is not published: isPublished's message and where a copy the user
// has may be put.
std::string unpublishedMessage(Model model);

// "onnx:" + id + "@" + the first seven characters of the revision.
std::string tag(Model model);

// "%.1f MB" with 1 MB = 1,000,000 bytes.
std::string sizeText(int64_t bytes);

// The cheap test of the search side: the runtime library beside the program and the model present;
// else the message for the user (the runtime's, the translated "not on this PC yet" of a model this
// version can download, or unpublishedMessage).
bool isReady(Model model, std::string* message = nullptr);

// Whether a file at path may be opened as the model: for a published row its size and SHA-256
// must be the table's (hashed once per run for one path, size and modification time), else false
// with "<name>: the file <path> is not the one expected (SHA-256 <digest>, expected <sha256>): not
// loaded. Put the file from <url> in its place, or remove it so that the model is downloaded
// again.". An unpublished row's file is used unchecked (logged once per path). problem, when
// given, says what is wrong for a window titled with the model's name: "the file <file> in
// <folder> is not the one expected (SHA-256 <digest>, expected <sha256>): it was not loaded"
// (or "cannot be read: <why>", "is missing"). Reads the whole file the first time: not on the
// UI thread.
bool checkInstalledFile(Model model, const std::string& path, std::string* error = nullptr,
                        std::string* problem = nullptr);
// The verdict of an earlier check of the file as it is now (the same size and modification time),
// with problem as checkInstalledFile gives it; none when the file would have to be read. True for
// an unpublished row. Cheap on any thread.
std::optional<bool> checkedBefore(Model model, const std::string& path, std::string* problem = nullptr);

// How to install the model's file by hand into the folder where: "To install it by hand, put the
// file from <url> (<size>) in <where> as <file>: it is checked and used without a download." (for
// an unpublished row, "A copy you have can be put in <where> as <file>.").
std::string byHandText(Model model, const std::string& where);

// True while a download accepted by the user runs.
bool isDownloading();
// Sets the flag; true when it was clear (and is now set) for claim, always true for release.
bool setDownloading(bool on);

// The model's own lock (held for the whole of one fetch), made on first request.
std::mutex& lockFor(Model model);

// Tests: the table's source lines replaced by these (as the build's file would give them), logged
// as at start. The rows read earlier stay valid.
void setSourcesForTesting(const std::string& text);
// Tests: the row's size replaced, so that a small file stands for a large model (until the next
// setSourcesForTesting, which puts the table's sizes back).
void setSizeForTesting(Model model, int64_t bytes);
// Tests: how many files checkInstalledFile has hashed in this process.
int hashCountForTesting();

} // namespace pm::ai::models
