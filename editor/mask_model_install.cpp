// SPDX-License-Identifier: GPL-3.0-or-later
// The masks model in the develop's slots (see the header).
#include "editor/mask_model_install.h"

#include "develop/mask_records.h"
#include "editor/mask_list_json.h"
#include "editor/spot_list_json.h"

namespace pm::editor {

void installMaskModel() {
  pm::develop::MaskServices services = pm::develop::JWInstalledMaskServices();
  services.readMaskList = [](const std::string& text, std::vector<JWMaskLayer>& layers) {
    return readMaskList(text, layers);
  };
  services.readSpotList = [](const std::string& text, std::vector<JWSpot>& spots) {
    return readSpotList(text, spots);
  };
  pm::develop::JWInstallMaskServices(std::move(services));
}

} // namespace pm::editor
