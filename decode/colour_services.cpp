// SPDX-License-Identifier: GPL-3.0-or-later
// The colour and image-facts slots and their logging stand-ins.
#include "decode/colour_services.h"

#include "foundation/imageio/image_properties.h"
#include "foundation/stand_ins.h"

#include <mutex>

namespace pm::decode {

namespace colour_services_detail {

struct Slots {
  std::mutex lock;
  ColourServices services;
};

Slots& slots() {
  static auto* all = new Slots; // never destroyed: calls may come from threads ending after main
  return *all;
}

// Returning a copy releases the lock before the function is called: a slow one does not hold up
// other threads, and one that calls back into this layer does not deadlock on the mutex. A
// function replaced meanwhile stays alive in the copies of calls still running.
ColourServices current() {
  Slots& s = slots();
  std::lock_guard lock(s.lock);
  return s.services;
}

void standIn(std::string_view name) {
  pm::standin::announce("thumbnail", name);
}

void listEmptyColourSlots(pm::standin::Names& out) {
  const ColourServices s = current();
  pm::standin::addEmpty(out, {{"describeImageColor", bool(s.describeImageColor)},
                              {"installedProfilePath", bool(s.installedProfilePath)},
                              {"readImageFacts", bool(s.readImageFacts)},
                              {"asShotWhite", bool(s.asShotWhite)}});
}

// The initialiser is what matters: it registers the listing during static initialisation. slots()
// creates its record on first use, so the listing does not depend on initialisation order.
[[maybe_unused]] const bool colourServicesCensus =
    pm::standin::registerTable("colour services", listEmptyColourSlots);

} // namespace colour_services_detail

void installColourServices(ColourServices services) {
  auto& s = colour_services_detail::slots();
  std::lock_guard lock(s.lock);
  s.services = std::move(services);
}

namespace colour {

std::optional<ImageColorDescription> describeImageColor(const pm::model::ImageMetadataRecord& properties,
                                                        const std::string& path) {
  const auto services = colour_services_detail::current();
  if (services.describeImageColor) return services.describeImageColor(properties, path);
  colour_services_detail::standIn("describeImageColor");
  return std::nullopt;
}

std::optional<std::string> installedProfilePath(const std::string& name) {
  const auto services = colour_services_detail::current();
  if (services.installedProfilePath) return services.installedProfilePath(name);
  colour_services_detail::standIn("installedProfilePath");
  return std::nullopt;
}

std::optional<ImageFacts> readImageFacts(const std::string& path) {
  const auto services = colour_services_detail::current();
  if (services.readImageFacts) return services.readImageFacts(path);
  colour_services_detail::standIn("readImageFacts");
  return std::nullopt;
}

std::optional<JWAsShotWhite> asShotWhite(const std::string& path) {
  const auto services = colour_services_detail::current();
  if (services.asShotWhite) return services.asShotWhite(path);
  colour_services_detail::standIn("asShotWhite");
  return std::nullopt;
}

std::optional<ImageFacts> fileFacts(const std::string& path) {
  // Facts from the slot are returned as they come; the size and orientation checks below apply to
  // the fallback alone.
  if (auto facts = readImageFacts(path)) return facts;
  pm::model::ImageMetadataRecord properties;
  if (!vxlib::imageio::readProperties(path, properties, nullptr) || properties.pixelWidth <= 0 ||
      properties.pixelHeight <= 0)
    return std::nullopt;
  ImageFacts facts;
  facts.width = properties.pixelWidth;
  facts.height = properties.pixelHeight;
  // EXIF orientations run from 1 to 8; anything else, such as 0 or 9, becomes 1, the upright one.
  facts.orientation = properties.orientation >= 1 && properties.orientation <= 8 ? properties.orientation : 1;
  return facts;
}

} // namespace colour

namespace detail {
void resetColourServicesForTesting() {
  auto& s = colour_services_detail::slots();
  std::lock_guard lock(s.lock);
  s.services = {};
  pm::standin::forgetAnnouncedForTesting();
}
} // namespace detail

} // namespace pm::decode
