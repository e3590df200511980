// SPDX-License-Identifier: GPL-3.0-or-later
// The publish family: eight tools for web galleries and cloud sharing, listed so that an
// assistant learns why each is refused here.
#include "mcp/families.h"
#include "mcp/registry.h"
#include "mcp/sync_tools.h"

namespace pm::mcp {

namespace {

constexpr const char* kPaths =
    R"J("paths":{"anyOf":[{"type":"string"},{"items":{"type":"string"},"type":"array"}],"description":"Photo paths (absolute or ~); omitted: the grid's selection"})J";

const std::vector<CatalogueRow>& publishRows() {
  static const std::
      vector<std::string>
          texts =
              {
                  std::string(
                      R"J({"description":"For each photo: the published galleries holding it (web pages and iCloud shares: id, title, link, kind, photo count) and its single-photo web link.","destructive":false,"idempotent":true,"inputSchema":{"properties":{)J") +
                      kPaths +
                      R"J(},"type":"object"},"name":"publish_status","openWorld":false,"readOnly":true,"title":"Publish status"})J",
                  std::string(
                      R"J({"description":"The public web page's menu commands: publish (one gallery of the photos that pass the content filter; answers the link), publish_new (always a new gallery, link copied to the clipboard), unpublish (every web gallery holding the photos; needs confirm: true — the links stop working, not undoable), open (the page in the browser) and copy_link.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"action":{"description":"What to do","enum":["publish","publish_new","unpublish","open","copy_link"],"type":"string"},"confirm":{"description":"unpublish: required","type":"boolean"},)J") +
                      kPaths +
                      R"J(,"title":{"description":"publish / publish_new: the gallery's title (default as Ctrl+J)","type":"string"}},"required":["action"],"type":"object"},"name":"publish_web","openWorld":true,"readOnly":false,"title":"Publish on the web"})J",
                  R"J({"description":"Every gallery the account published (the default), changing an iCloud share's link access, withdrawing a gallery ({unpublish: id, confirm: true} withdraws it (not undoable)), and opening the Published Galleries window.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"access":{"description":"Who opens the link","enum":["anyoneWithLink","invitedOnly"],"type":"string"},"confirm":{"description":"unpublish: required","type":"boolean"},"list":{"description":"List them","type":"boolean"},"set_link_access":{"description":"A gallery id","type":"string"},"unpublish":{"description":"A gallery id to withdraw","type":"string"},"window":{"description":"Open the window","type":"boolean"}},"type":"object"},"name":"published_galleries","openWorld":true,"readOnly":false,"title":"Published galleries"})J",
                  std::string(
                      R"J({"description":"Request Original(s) from the Other Mac: for photos whose original lives on another device of this account (or a share's owner), asks for the full-resolution file; it arrives next to the preview. Photos that cannot be requested are said.","destructive":false,"idempotent":false,"inputSchema":{"properties":{)J") +
                      kPaths +
                      R"J(},"type":"object"},"name":"request_original","openWorld":true,"readOnly":false,"title":"Request originals"})J",
                  std::string(
                      R"J({"description":"Send Original(s) to iCloud Share: puts the originals of photos in a folder you share up for the participants.","destructive":false,"idempotent":false,"inputSchema":{"properties":{)J") +
                      kPaths +
                      R"J(},"type":"object"},"name":"send_original","openWorld":true,"readOnly":false,"title":"Send originals to the share"})J",
                  R"J({"description":"Requests for originals other devices or participants sent to this computer (the inspector's iCloud tab): {list: true} (default); {approve: id | \"all\"} sends them; {deny: id}.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"approve":{"description":"A request id, or all","type":"string"},"deny":{"description":"A request id","type":"string"},"list":{"description":"List them","type":"boolean"}},"type":"object"},"name":"original_requests","openWorld":true,"readOnly":false,"title":"Original requests"})J",
                  R"J({"description":"A folder's iCloud sharing: action status (shared or inside a share, headless); share (Share Folder…), options (Sharing Options…: invitations), manage (Manage People…) open the system's sharing UI for the user; stop (Stop Sharing, needs confirm: true: everyone invited loses access).","destructive":false,"idempotent":false,"inputSchema":{"properties":{"action":{"description":"What to do","enum":["status","share","options","manage","stop"],"type":"string"},"confirm":{"description":"stop: required","type":"boolean"},"path":{"description":"The folder (default: the folder open)","type":"string"}},"type":"object"},"name":"share_folder","openWorld":true,"readOnly":false,"title":"Share a folder"})J",
                  std::string(
                      R"J({"description":"Opens the Publish window for the user (Share ▸ Publish Photos Online… Ctrl+Shift+P for web, Share Gallery via iCloud… for icloud; a favourite's Publish Folder Online… with `folder`). The window decides title, size and access; nothing is published until the user clicks.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"destination":{"description":"web (default) or icloud","enum":["web","icloud"],"type":"string"},"folder":{"description":"A favourite folder to publish whole","type":"string"},)J") +
                      kPaths +
                      R"J(},"type":"object"},"name":"publish_window","openWorld":false,"readOnly":false,"title":"Publish window"})J",
              };
  static const char* names[] = {"publish_status",   "publish_web",   "published_galleries",
                                "request_original", "send_original", "original_requests",
                                "share_folder",     "publish_window"};
  static const std::vector<CatalogueRow> rows = [] {
    std::vector<CatalogueRow> r;
    for (size_t i = 0; i < texts.size(); ++i) r.push_back({"publish", names[i], texts[i].c_str()});
    return r;
  }();
  return rows;
}

} // namespace

Outcome PublishTools::call(const std::string&, const Args&, Respond) {
  return Outcome::notHandled();
}

std::string PublishTools::unavailableReason(const std::string& name) const {
  if (name == "publish_status" || name == "publish_web" || name == "published_galleries" ||
      name == "publish_window")
    return "publishing galleries online is not available in Plovermark for Linux (use convert or "
           "quick_export to make "
           "files to share).";
  if (name == "request_original" || name == "send_original" || name == "original_requests" ||
      name == "share_folder")
    return "the iCloud library sync and iCloud sharing are not available in Plovermark for Linux.";
  return {};
}

void registerPublishTools() {
  static PublishTools* tools = [] {
    addCatalogueRows("publish", publishRows());
    return new PublishTools();
  }();
  registerProvider(tools);
}

} // namespace pm::mcp
