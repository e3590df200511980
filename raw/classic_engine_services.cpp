// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's functions in the decode layer's service slots.
#include "raw/classic_engine_services.h"

#include "decode/engine_services.h"
#include "raw/fennic_binding.h"
#include "raw/mgraw_colour.h"
#include "raw/mgraw_front.h"

namespace pm::raw {

// Connects the decode layer to the Classic engine by setting the zlib inflate hook, then filling a
// front with small forwarding lambdas and handing it over. Filling the slots does not load the
// bridge library; the binding does that when a bridge wrapper first needs its function table.
void installClassicEngine() {
  mgraw::setCompressionHooks(&mgraw::zlibInflate, nullptr);
  pm::decode::ClassicEngineFront front;
  front.fennicBridgeStatus = [](std::string* status) { return fennicBridgeStatus(status); };
  front.fennicIsSupported = [](const std::string& path) { return fennicIsSupported(path); };
  front.engineVersion = [] { return mgraw::engineVersion(); };
  front.setMosaicFromBridge = [](bool on) { mgraw::setMosaicFromBridge(on); };
  front.fennicThumbnailJpeg = [](const std::string& path, size_t& length) {
    return fennicThumbnailJpeg(path, length);
  };
  front.fennicFreeBytes = [](uint8_t* bytes) { fennicFreeBytes(bytes); };
  pm::decode::installClassicEngineFront(std::move(front));
}

} // namespace pm::raw
