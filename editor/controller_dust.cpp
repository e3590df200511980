// SPDX-License-Identifier: GPL-3.0-or-later
// "Find Dust Spots": sensor dust looked for in the photo's small picture on the masks queue, one
// healing spot per dust spot that finds a source, added to a spot layer as one undoable step.
#include "editor/controller_masks.h"
#include "editor/controller_masks_queue.h"
#include "editor/dust_spots.h"
#include "editor/editor_controller.h"
#include "editor/spot_list_edits.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

namespace pm::editor::detail {

void Controller::findDust(const std::string& layerId) {
  if (!canEdit()) return;
  const double sensitivity = preferenceNumberOr("VXNanoMockDustSensitivity", 50);
  const double feather = preferenceNumberOr("JWRawMaskBrushFeather", 50);
  const std::string photo = path;
  const ns::Dict picturedDevelop = developWithoutChain();
  const std::array<double, 4> crop = cropRect();
  showMessage(pm::l10n::tr(std::string("Finding dust spots…")));
  const PMEditorRenderFunction developFunction = pictureDevelop;
  const auto detector = dustDetector;
  std::weak_ptr<Controller*> token = alive_;
  masksQueue().post([=] {
    const auto start = std::chrono::steady_clock::now();
    const ImageRef picture = maskPicture(developFunction, photo, picturedDevelop, kMaskPictureEdge);
    std::vector<std::vector<double>> found;
    if (picture)
      found = detector ? detector(picture.get(), sensitivity) : dustSpotsOfImage(picture.get(), sensitivity);
    // The sources are searched here too: the UI thread only appends the finished spots.
    const std::vector<JWSpot> healing =
        found.empty() ? std::vector<JWSpot>{}
                      : dustHealingSpots(found, feather, picture.get(), crop[0], crop[1], crop[2], crop[3]);
    const int64_t ms = elapsedMilliseconds(start);
    pmg::postMain([=] {
      const auto alive = token.lock();
      if (!alive || !*alive) return;
      Controller& ctl = **alive;
      if (ctl.path != photo) return;
      if (!picture) {
        ctl.showMessage(pm::l10n::tr(std::string("No picture of this photo to look for dust in")));
        return;
      }
      pm::log::write("app", "SPOTS: dust " + std::to_string(found.size()) + " found (sensitivity " +
                                truncatedText(sensitivity) + "), " + std::to_string(ms) + " ms");
      if (found.empty()) {
        ctl.showMessage(pm::l10n::tr(std::string("No dust spots found")));
        return;
      }
      ctl.showMessage(pm::l10n::format("%d dust spots found", int(found.size())));
      ctl.writeSpotsChange(layerId, pm::l10n::tr(std::string("Find Dust Spots")),
                           [&](const std::string& spots) { return appendSpots(spots, healing); });
    });
  });
}

} // namespace pm::editor::detail
