// SPDX-License-Identifier: GPL-3.0-or-later
// photo_info: a photo's item record with the facts of its sidecar, parsed afresh on a worker by a
// sidecar manager of the call's own, or the sidecar's XML text.
#include "mcp/background.h"
#include "mcp/browser_tools.h"
#include "mcp/confinement.h"
#include "mcp/photo_tools.h"
#include "xmp/sidecar_manager.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace pm::mcp {

using vxjson::JsonValue;

namespace {

// Answers photo_info in two steps. The first settles which photo and which detail level are meant
// and refuses bad calls at once. The second runs as a background job that finds the sidecar and
// builds either its raw text or a JSON record. The struct is all that passes between them, so the
// job needs neither the call's arguments nor the grid's selection.
struct PhotoInfoWork {
  std::string path;
  std::string note;
  std::string detail;
};

// A file that cannot be opened gives the same empty string as an empty file, so the caller then
// reports 0 bytes. Binary mode keeps line ends untranslated, so the length is the count of bytes
// read from disk.
std::string readSidecarBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs inside the background job. The xmp branch returns before any record is built, so the raw
// text can be had even from a sidecar that does not parse.
ToolResult photoInfoWork(const PhotoInfoWork& work) {
  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  const std::optional<std::string> sidecar = manager->findSidecar(work.path);
  ToolResult result;
  if (work.detail == "xmp") {
    // A photo without a sidecar is a normal state, so this is a plain text answer and not an
    // error.
    if (!sidecar) {
      result = textResult(fileName(work.path) +
                          " has no XMP sidecar (never rated, labelled, rotated or developed).");
    } else {
      std::string bytes = readSidecarBytes(*sidecar);
      // The size has to be taken here, before the next statement moves the bytes away.
      result.addText("The sidecar of " + fileName(work.path) + " (" + *sidecar + ", " +
                     std::to_string(bytes.size()) + " bytes):");
      result.addText(std::move(bytes));
    }
    return prependText(work.note, std::move(result));
  }
  JsonValue record = itemRecord(work.path, true);
  JsonValue facts = JsonValue::object();
  // Null when no sidecar was found; the key itself is present either way.
  facts.set("path", stringOrNull(sidecar));
  facts.set("all", stringArray(manager->sidecarFiles(work.path)));
  std::optional<pm::xmp::XMPMetadata> m;
  // The sidecar found above is passed on. Without one, or when loading yields nothing, m stays
  // empty and the facts hold just `path` and `all`: missing keys mean "not read", whereas false or
  // null means "read, but not set".
  if (sidecar) m = manager->loadMetadata(work.path, std::nullopt, sidecar);
  if (m) {
    facts.set("developPresent", JsonValue::fromBool(m->cameraRaw.has_value()));
    facts.set("orientation", m->orientation ? JsonValue::fromNumber(*m->orientation) : JsonValue::null());
    facts.set("assetID", JsonValue::fromBool(m->assetID.has_value()));
    // Points into m instead of copying, so m must outlive it. The Dublin Core subject wins and
    // IPTC keywords are a fallback, never merged in: an empty subject with IPTC {sea} gives {sea},
    // while subject {sky} with IPTC {sea} gives {sky}. With neither, the key is left out.
    const std::vector<std::string>* keywords = nullptr;
    if (m->dc && m->dc->subject && !m->dc->subject->empty())
      keywords = &*m->dc->subject;
    else if (m->iptc && m->iptc->keywords && !m->iptc->keywords->empty())
      keywords = &*m->iptc->keywords;
    if (keywords) facts.set("keywords", stringArray(*keywords));
  }
  record.set("sidecarFacts", std::move(facts));
  record.set("publishedGalleries", JsonValue::array());
  result.addText(fileName(work.path) + ": " + kindWord(work.path) +
                 (work.detail == "exif" ? ", with the EXIF basics the file's reader has." : "."));
  result.addJson(record);
  return prependText(work.note, std::move(result));
}

} // namespace

// Every refusal returns directly and leaves respond unused; only a call that passes all checks
// hands it to the background job and returns pending.
Outcome photoInfo(const Args& args, Respond respond) {
  PhotoInfoWork work;
  if (args.has("path")) {
    std::string refused;
    const std::optional<std::string> path =
        confinedPath(args.getString("path", ""), PathUse::photo, &refused);
    if (!path) return refuse("photo_info: " + refused);
    work.path = *path;
  } else {
    std::string refused;
    work.path = focusedPhoto(&refused);
    // An empty path has two causes: focusedPhoto gave a reason, which is passed on, or it gave
    // none, which is reported as nothing being selected.
    if (work.path.empty())
      return refuse("photo_info: " +
                    (refused.empty() ? "no `path` given and no photo selected in the grid." : refused));
    // The note is made only when the photo came from the selection; for a given `path` it stays
    // empty.
    PathList one;
    one.paths = {work.path};
    work.note = selectionNote(one);
  }
  work.detail = args.getString("detail", "summary");
  // The comparison is exact, so "XMP" is refused. Checking here lets the job assume one of the
  // three values.
  if (work.detail != "summary" && work.detail != "exif" && work.detail != "xmp")
    return refuse("photo_info: detail is summary, exif or xmp.");
  // The job owns its data by move, because this function returns without waiting for the result
  // and its locals are gone by then.
  background([work = std::move(work)] { return photoInfoWork(work); }, std::move(respond));
  return Outcome::pending();
}

} // namespace pm::mcp
