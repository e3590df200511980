// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's develop in its XMP sidecar: reading it out of sidecar text, patching it into the
// sidecar (or creating one first), telling the browser, and which develop keys travel between
// photos. Synchronous file work on the caller's thread (the UI thread in the program).
#pragma once

#include "decode/standard_white_balance.h"
#include "foundation/compat/ns_any.h"
#include "xmp/xmp_text.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

// The photo's sidecar (".xmp" beside it, else ".acr") as UTF-8 text; none when there is no
// sidecar or it is not valid UTF-8.
std::optional<std::string> readSidecarText(const std::string& photoPath);
// Why the photo's develop cannot be copied onto other photos, in a few words ("no such photo",
// "a folder, not a photo", "its sidecar p.xmp cannot be read: it is not UTF-8 text"): the photo is
// not a regular file that opens for reading, or it has a sidecar that cannot be read (the
// defaults read in its place would erase the develop of every photo they were pasted onto);
// empty when it can be.
std::string developSourceRefusal(const std::string& photoPath);
// The text the photo's develop is read from, as the browser's renders read it: its sidecar's
// when it has one, else for a picture that is not a RAW file the XMP packet embedded in it
// (photos exported by other editors carry their develop there); none when there is neither.
std::optional<std::string> readDevelopText(const std::string& photoPath);
// The develop a sidecar text holds; no text gives the develop of an empty sidecar (the
// defaults), which is also the reset develop. A white balance written in kelvin is read through
// the as-shot white of the photo named (JWPhotoWhiteOf; daylight when none is named).
ns::Dict developFromSidecar(const std::optional<std::string>& sidecarText, const std::string& photoPath = {});
// The white a DNG photo was taken under: its as-shot white xy, else its as-shot neutral through
// its colour matrix, as kelvin and tint; none for another file or one that says neither. What
// the program installs as the colour services' as-shot white.
std::optional<pm::decode::JWAsShotWhite> photoAsShotWhite(const std::string& photoPath);
// Writes the develop into the photo's sidecar: "" on success (also when nothing changed), else
// a translated message. Holds the sidecar's lock from the read to the replace.
std::string writeDevelopToSidecar(const std::string& photoPath, const ns::Dict& develop);

// The file a photo's develop is written to (its ".xmp" sidecar), as it stands.
struct SidecarFileState {
  bool exists = false;
  std::optional<std::string> bytes; // none when there is no file or it could not be read
  bool operator==(const SidecarFileState&) const = default;
};
SidecarFileState sidecarFileState(const std::string& photoPath);
// Puts that file back as `was` says (its bytes, or no file: the file is removed), only while it
// still is `expected` and both were read; checked and done under the sidecar's lock. "" when
// done, else why not (then nothing changed).
std::string restoreSidecarFile(const std::string& photoPath, const SidecarFileState& was,
                               const SidecarFileState& expected);

// Whether the photo takes a develop: the editor's checks before opening it, which a batch's
// write of many photos' develops makes too; true when there is nothing to refuse. The translated
// refusal goes into *message when one is given (emptied otherwise).
bool canOpen(const std::string& path, std::string* message = nullptr);

// One develop edit: the photo's develop as it stands now → the develop to write.
using DevelopChange = std::function<ns::Dict(const ns::Dict& current)>;
// Reads the photo's develop (readDevelopText) and writes what the change makes of it, holding the
// sidecar's lock from that read to the replace: a develop written meanwhile by another thread or
// process is the one changed, so two writers keep both edits. "" or the message, as above. The
// change runs under the lock and must not wait for another sidecar's. When `written` is given, a
// successful write leaves in it the sidecar file as that write left it, read under the same lock.
std::string updateDevelopInSidecar(const std::string& photoPath, const DevelopChange& change,
                                   std::optional<SidecarFileState>* written = nullptr);
// The edits that turned base into edited, made on current: keys edited changed or added are set,
// keys it dropped are erased, every other key of current stays. An indexed array other than the
// slots ("cr.tc.", "cr.hsl.", ...) is one edit: when any of its keys changed, edited's array
// replaces current's whole.
ns::Dict developWithEdits(const ns::Dict& current, const ns::Dict& base, const ns::Dict& edited);

// Whether the sidecar keeps a develop key (the keys the develop readers and writers carry, and
// the editor's own): a key outside them would be written nowhere. isTextDevelopKey: such a key
// holding a text rather than a number.
bool isDevelopKey(std::string_view key);
bool isTextDevelopKey(std::string_view key);
// The indexed array (other than the slots) a key names: its prefix ("cr.tc." for its name "cr.tc",
// for "cr.tc.", "cr.tc.n" and "cr.tc.3"); empty for any other key.
std::string developArrayOf(std::string_view key);
// Takes off what the key sets, in a develop that is written whole: every key of the array it
// names; the LUT with its settings by either its path or its name; the lens correction
// ("cr.lensOn" off, which the writer otherwise leaves as the sidecar has it); masks and spots
// as none; any other key is erased and takes its default.
void removeDevelopKey(ns::Dict& develop, std::string_view key);
// The develop as the writer takes a photo's whole develop: masks and spots that it does not hold
// are named as none (the writer leaves the sidecar's own alone unless the develop names them), so
// that what the develop lacks leaves the sidecar too.
ns::Dict asWholeDevelop(const ns::Dict& develop);
// After a successful write: drops the photo's cached metadata, thumbnails and grid state while
// the browser runs; nothing otherwise.
void developChanged(const std::string& photoPath);

// The decoded value of an attribute of the first Description start tag.
std::optional<std::string> xmpAttribute(std::string_view text, std::string_view qualifiedName);
// The same among that tag's attributes (pm::xmp::descriptionAttributes), looked up once.
std::optional<std::string> xmpAttribute(const std::vector<pm::xmp::TagAttribute>& attributes,
                                        std::string_view qualifiedName);
// An attribute value escaped so that quotes, markup and tab, LF and CR survive a read.
std::string xmlEscapeAttribute(std::string_view value);
// The display name of the installed ICC profile stored at the path; "" when none.
std::string iccProfileNameForPath(const std::string& path);

// The attribute edits of one write, computed against `text`.
struct AttributeEdits {
  std::string text;
  // The first Description's attributes of text, when already looked up (else looked up per call).
  std::optional<std::vector<pm::xmp::TagAttribute>> attributes;
  std::vector<pm::xmp::TagAttribute> toSet;
  std::set<std::string> toRemove;

  // Appends a set record for the escaped value.
  void set(const std::string& name, std::string_view value);
  // A non-empty value is set when absent or different; an empty one removes a present attribute.
  void setOrRemove(const std::string& name, std::string_view value);
  bool empty() const { return toSet.empty() && toRemove.empty(); }
};

// False for the keys that stay with the photo: "pm." keys, "cr.negative", the red, green and
// blue tone curves, the decoding and colour-space keys, masks and spots.
bool isTransferableKey(std::string_view key);
// Everything that travels from incoming, the rest from base; base keeps its lens keys when
// incoming has no "cr.lensOn" and its bypass set when incoming has no "cr.bypass".
ns::Dict mergeTransferable(const ns::Dict& base, const ns::Dict& incoming);
// Removes "cr.negative" and the red, green and blue tone-curve keys.
void dropNegativeAndChannelCurves(ns::Dict& develop);

// The develop as compact JSON with sorted keys (strings as strings, numbers and booleans as
// numbers, other kinds left out) and back ("cr." keys and "pm.chain" only; numbers as doubles,
// true and false as 1 and 0). None for text that is not a JSON object.
std::string developToJSON(const ns::Dict& develop);
std::optional<ns::Dict> developFromJSON(std::string_view text);

namespace detail {
// Tests: the clock of modification dates and history versions (seconds since 1970); an empty
// function restores the real one.
void setDevelopClock(std::function<double()> clock);
double developClockNow();
// Tests: called inside writeDevelopToSidecar after the sidecar was read, with its lock held.
void setSidecarReadHook(std::function<void(const std::string& photoPath)> hook);
} // namespace detail

} // namespace pm::editor
