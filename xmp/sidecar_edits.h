// SPDX-License-Identifier: GPL-3.0-or-later
// The operations through which the program changes a photo's sidecar: metadata, orientation,
// ready text, deletion, rating and label (also as undoable batches), and their listeners; and the
// undo switchboard through which every writer announces a photo before changing its sidecars.
#pragma once

#include "xmp/xmp_text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::xmp {

class XMPSidecarManager;
struct XMPMetadata;

// Status codes of SidecarWriteResult.
enum SidecarWriteStatus : int32_t {
  kWriteOk = 0,
  kWriteSharedReadOnly = 1,
  kWriteFailed = 2,
  kWriteUnwritableValue = 3,
  kWriteNotUtf8 = 4,
  kWriteNoDescription = 5,
  kWriteBadRating = 6,
};

struct SidecarWriteResult {
  int32_t status = kWriteOk;
  std::string message;     // shown to the user; empty on success
  std::string sidecarPath; // the sidecar concerned
  int32_t written = 0;     // 1 when a file was written
};

struct SidecarEditSource {
  std::optional<std::string> text; // the whole file when readable and valid UTF-8
  bool hasContent = false;         // text is not only white space
  bool existsButUnreadable = false;
  // With existsButUnreadable: the refusal an edit returns (the file is left untouched).
  int32_t unreadableStatus = kWriteOk;
  std::string unreadableMessage;
};

struct SidecarDeleteResult {
  std::vector<std::string> paths;
  int32_t deleted = 0;
  std::string error;
};

struct PhotoWriteFailure {
  std::string photoPath;
  SidecarWriteResult result;
};

struct SidecarWriteNotice {
  std::string photoPath;
  std::string sidecarPath;
  std::optional<int64_t> sidecarModifiedNs;
  std::optional<int64_t> sidecarSize;
};

using OperationListener = std::function<void(const std::string&, const std::string&, const std::string&)>;
using RatingListener = std::function<void(const SidecarWriteNotice&, int32_t)>;
using LabelListener = std::function<void(const SidecarWriteNotice&, const std::string&)>;
// Hears of every write of sidecar text by the program, after the attempt: the sidecar path, the
// write's status (SidecarWriteStatus) and 1 when the file was replaced, else 0.
using OwnWriteObserver = std::function<void(const std::string& sidecarPath, int32_t status, int32_t written)>;

// Writes of one sidecar path are serialised inside the process: each operation below holds
// the path's lock from reading the old text to replacing the file, so concurrent edits of
// one photo (a rating from the grid, a develop save) all land.
//
// A record read before the lock was taken may be older than the sidecar: another process may
// have set a rating or saved develop settings since. With readBefore (the record as the caller
// read it), writeMetadata re-reads the sidecar under the lock and keeps its newer values of what
// the caller left as it was: the rating and the label one by one, the develop settings as one.
SidecarWriteResult writeMetadata(const XMPMetadata& record, const std::string& photoPath,
                                 const XMPMetadata* readBefore = nullptr);
// Reads the photo's record under the sidecar's lock, hands it to edit and writes what edit made
// of it, all in one hold, so no edit of another process lands between the read and the write.
SidecarWriteResult updateMetadata(XMPSidecarManager& manager, const std::string& photoPath,
                                  const std::function<void(XMPMetadata&)>& edit);
SidecarWriteResult writeOrientation(std::optional<int32_t> orientation, const std::string& photoPath);
SidecarWriteResult writeTextForPhoto(const std::string& text, const std::string& photoPath);
SidecarWriteResult writeTextToSidecar(const std::string& text, const std::string& sidecarPath,
                                      const std::string& photoPath);
SidecarWriteResult writeSidecarText(const std::string& text, const std::string& sidecarPath);
SidecarEditSource readForEdit(const std::string& sidecarPath);
SidecarDeleteResult deleteSidecars(const std::string& photoPath);

// Rating and label writes change only xmp:Rating or xmp:Label and the modify (and, where the
// sidecar has one, metadata) date; every other byte of an existing sidecar stays as it is.
SidecarWriteResult writeSidecarRating(XMPSidecarManager& manager, int32_t rating,
                                      const std::string& photoPath);
SidecarWriteResult writeSidecarLabel(XMPSidecarManager& manager, const std::optional<std::string>& label,
                                     const std::string& photoPath);
std::vector<PhotoWriteFailure> ratePhotos(XMPSidecarManager& manager, int32_t rating,
                                          const std::vector<std::string>& photoPaths,
                                          const std::string& undoTitle);
std::vector<PhotoWriteFailure> labelPhotos(XMPSidecarManager& manager,
                                           const std::optional<std::string>& label,
                                           const std::vector<std::string>& photoPaths,
                                           const std::string& undoTitle);
std::optional<int32_t> labelToApply(XMPSidecarManager& manager, int32_t colourIndex,
                                    const std::vector<std::string>& photoPaths);
std::optional<std::string> labelOf(XMPSidecarManager& manager, const std::string& photoPath);
int32_t ratingOf(XMPSidecarManager& manager, const std::string& photoPath);

void traceOperation(const std::string& operation, const std::string& subject, const std::string& detail);
void setOperationListener(OperationListener listener);
void setRatingListener(RatingListener listener);
void setLabelListener(LabelListener listener);
// Replaces the own-write observer; an empty function removes it. Called on the writing thread
// right after each attempt, possibly while the sidecar's path lock is held: the observer must not
// wait for another thread's sidecar write.
void setOwnWriteObserver(OwnWriteObserver observer);
namespace detail {
// Hands one write to the installed observer (the writers call it).
void tellOwnWrite(const std::string& sidecarPath, int32_t status, int32_t written);
// The failure of a write whose sidecar lock could not be had (status kWriteFailed, nothing
// written): "Could not write the sidecar NAME: " + the lock's refusal.
SidecarWriteResult lockRefused(const std::string& sidecarPath, const std::string& refusal);
} // namespace detail
XMPSidecarManager& sharedSidecarManager();

// The develop and basic property names a metadata write manages: the develop block's own
// (writtenDevelopNames) that the reader understands, the plug-in host's fields left out.
const std::set<std::string>& removableDevelopNames();
const std::set<std::string>& removableBasicNames();
bool isUnderstoodProperty(const std::string& qualifiedName);
// The other qualified names the readers take for the same field as a crs: or xmp: property
// (otherDevelopSpellings; "xmp:rating" beside "xmp:Rating"); empty for other names.
std::vector<std::string> otherSpellingsOf(std::string_view qualifiedName);
// Grows toRemove by the other spellings of every property set or removed, so that after the
// patch the field is held under the one name written, and reads back as written.
void removeOtherSpellings(const std::vector<TagAttribute>& toSet, std::set<std::string>& toRemove);

// The existing text patched with the record's properties (see writeMetadata); empty when it
// has no usable rdf:Description.
std::optional<std::string> mergeIntoExisting(const XMPMetadata& record, const std::string& newText,
                                             const std::string& existingText);
bool matchesPropertyLines(const std::string& newText, const std::vector<std::string>& lines);

// ---- The undo switchboard ----
// Every sidecar writer announces a photo through it before changing its sidecars, so that the
// browser's undo can keep their earlier bytes.

// An undo transaction, implemented by the undo store's recorder. capture may be called from
// several threads at once; only the first commit has an effect.
class SidecarUndoTransaction {
public:
  virtual ~SidecarUndoTransaction() = default;
  virtual void capture(const std::string& photoPath) = 0;
  virtual void commit() = 0;
};

using UndoTransactionOpener =
    std::function<std::shared_ptr<SidecarUndoTransaction>(const std::string& title)>;
using ImplicitCaptureHook = std::function<void(const std::string& photoPath)>;

// Installed by the browser services; an empty function uninstalls.
void setUndoTransactionOpener(UndoTransactionOpener opener);
void setImplicitCaptureHook(ImplicitCaptureHook hook);

// A transaction for a gesture title, or null when no opener is installed.
std::shared_ptr<SidecarUndoTransaction> beginUndoTransaction(const std::string& title);

// The calling thread's current transaction (not owned). Returns the previous one.
SidecarUndoTransaction* setThreadUndoCapture(SidecarUndoTransaction* transaction);
void restoreThreadUndoCapture(SidecarUndoTransaction* previous);

// Announces a photo before its sidecars change: to the thread's transaction, else to the
// implicit-capture hook, else nothing.
void captureBeforeWrite(const std::string& photoPath);

// The sidecar paths a capture covers: the write path, the new-sidecar path when it differs,
// and the ".acr" twin of the new-sidecar path.
std::vector<std::string> captureSetFor(const std::string& photoPath);
std::string acrTwinPath(const std::string& path);

} // namespace pm::xmp
