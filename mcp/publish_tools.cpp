// SPDX-License-Identifier: GPL-3.0-or-later
// The publish family: eight tools for web galleries and cloud sharing, listed so that an
// assistant learns why each is refused here.
#include "mcp/families.h"
#include "mcp/registry.h"
#include "mcp/tool_table.h"
#include "mcp/sync_tools.h"

namespace pm::mcp {

namespace {

// Defines the catalogue rows of one tool family and registers the provider that serves them. No
// row has a handler, so Provider::call answers notHandled for these names before it even asks
// notReady. The text each row carries instead reaches the client through unavailableReason and
// listTools, which puts it before the description. Four rows use the reason below and four use
// kICloudReason. A reason is a fragment placed after a colon, hence the small first letter:
// publish_web is listed as "NOT AVAILABLE in Plovermark for Linux (the call answers isError):
// publishing galleries online is not available ... — On the Mac: The public web page's menu
// commands ...".
constexpr const char* kPublishingReason =
    "publishing galleries online is not available in Plovermark for Linux (use convert or quick_export to make "
    "files to share).";

} // namespace

// Each row gives family, name, descriptor, handler and reason, in that order. The family text must
// equal what the registered provider's family() returns, because findProvider and findToolRow
// match on it; a row with another spelling drops out of listTools. Handler and reason are read
// independently: a handler added while the reason stays would run although the list says the tool
// is not available, and a reason removed while the handler is null would list a tool whose call is
// notHandled. `confirm` is optional in the schemas since only unpublish or stop needs it, so the
// schema alone does not enforce it.
const std::vector<ToolRow>& publishToolRows() {
  static const std::vector<ToolRow> rows = {
      {"publish",
       "publish_status",
       {.title = "Publish status",
        .description = "For each photo: the published galleries holding it (web pages and iCloud shares: id, "
                       "title, link, kind, photo count) and its single-photo web link.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {selectionPathsParam()},
        .summary = "galleries."},
       nullptr,
       kPublishingReason},
      {"publish",
       "publish_web",
       {.title = "Publish on the web",
        .description =
            "The public web page's menu commands: publish (one gallery of the photos that pass the content "
            "filter; answers the link), publish_new (always a new gallery, link copied to the clipboard), "
            "unpublish (every web gallery holding the photos; needs confirm: true — the links stop working, "
            "not undoable), open (the page in the browser) and copy_link.",
        .hints = {.openWorld = true},
        .params =
            {required("action", choiceSchema({"publish", "publish_new", "unpublish", "open", "copy_link"},
                                             "What to do")),
             optional("confirm", booleanSchema("unpublish: required")), selectionPathsParam(),
             optional("title", textSchema("publish / publish_new: the gallery's title (default as Ctrl+J)"))},
        .summary = "galleries."},
       nullptr,
       kPublishingReason},
      {"publish",
       "published_galleries",
       {.title = "Published galleries",
        .description = "Every gallery the account published (the default), changing an iCloud share's link "
                       "access, withdrawing a gallery ({unpublish: id, confirm: true} withdraws it (not "
                       "undoable)), and opening the Published Galleries window.",
        .hints = {.openWorld = true},
        .params = {optional("access", choiceSchema({"anyoneWithLink", "invitedOnly"}, "Who opens the link")),
                   optional("confirm", booleanSchema("unpublish: required")),
                   optional("list", booleanSchema("List them")),
                   optional("set_link_access", textSchema("A gallery id")),
                   optional("unpublish", textSchema("A gallery id to withdraw")),
                   optional("window", booleanSchema("Open the window"))},
        .summary = "galleries."},
       nullptr,
       kPublishingReason},
      {"publish",
       "request_original",
       {.title = "Request originals",
        .description = "Request Original(s) from the Other Mac: for photos whose original lives on another "
                       "device of this account (or a share's owner), asks for the full-resolution file; it "
                       "arrives next to the preview. Photos that cannot be requested are said.",
        .hints = {.openWorld = true},
        .params = {selectionPathsParam()},
        .summary = "originals asked for by viewers."},
       nullptr,
       kICloudReason},
      {"publish",
       "send_original",
       {.title = "Send originals to the share",
        .description = "Send Original(s) to iCloud Share: puts the originals of photos in a folder you share "
                       "up for the participants.",
        .hints = {.openWorld = true},
        .params = {selectionPathsParam()},
        .summary = "originals asked for by viewers."},
       nullptr,
       kICloudReason},
      {"publish",
       "original_requests",
       {.title = "Original requests",
        .description =
            "Requests for originals other devices or participants sent to this computer (the inspector's "
            "iCloud tab): {list: true} (default); {approve: id | \"all\"} sends them; {deny: id}.",
        .hints = {.openWorld = true},
        .params = {optional("approve", textSchema("A request id, or all")),
                   optional("deny", textSchema("A request id")),
                   optional("list", booleanSchema("List them"))},
        .summary = "originals asked for by viewers."},
       nullptr,
       kICloudReason},
      {"publish",
       "share_folder",
       {.title = "Share a folder",
        .description = "A folder's iCloud sharing: action status (shared or inside a share, headless); share "
                       "(Share Folder…), options (Sharing Options…: invitations), manage (Manage People…) "
                       "open the system's sharing UI for the user; stop (Stop Sharing, needs confirm: true: "
                       "everyone invited loses access).",
        .hints = {.openWorld = true},
        .params = {optional("action",
                            choiceSchema({"status", "share", "options", "manage", "stop"}, "What to do")),
                   optional("confirm", booleanSchema("stop: required")),
                   optional("path", textSchema("The folder (default: the folder open)"))},
        .summary = "shares and the publishing window."},
       nullptr,
       kICloudReason},
      {"publish",
       "publish_window",
       {.title = "Publish window",
        .description =
            "Opens the Publish window for the user (Share ▸ Publish Photos Online… Ctrl+Shift+P for web, "
            "Share Gallery via iCloud… for icloud; a favourite's Publish Folder Online… with `folder`). The "
            "window decides title, size and access; nothing is published until the user clicks.",
        .hints = {},
        .params = {optional("destination", choiceSchema({"web", "icloud"}, "web (default) or icloud")),
                   optional("folder", textSchema("A favourite folder to publish whole")),
                   selectionPathsParam()},
        .summary = "shares and the publishing window."},
       nullptr,
       kPublishingReason},
  };
  // The rows are built once, on the first call, and later calls return the same vector. It is
  // const and never resized, so pointers and references to its rows stay valid until static
  // objects are destroyed at exit. A caller that needs a changed row has to copy it.
  return rows;
}

// Must run on the UI thread, as the registry's provider list has no lock. The provider is made
// once and never deleted, because the registry keeps only the raw pointer. A second call passes
// the same pointer, which registerProvider ignores, so repeating it is harmless. Until this has
// run, the rows above have no provider from here, and listTools skips any row whose family it
// cannot find.
void registerPublishTools() {
  static PublishTools* tools = new PublishTools();
  registerProvider(tools);
}

} // namespace pm::mcp
