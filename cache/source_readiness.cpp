// SPDX-License-Identifier: GPL-3.0-or-later
// Cache threshold, failure memory, arrival and secondary-volume tests of sources.
#include "cache/source_readiness.h"

namespace pm::cache {

SourceReadiness::SourceReadiness(ReadinessServices services) : services_(std::move(services)) {}

bool SourceReadiness::isBelowCacheThreshold(const std::string& path, std::optional<int64_t> knownSize) {
  return false;
}
std::optional<FailureKey> SourceReadiness::failureKeyFor(const std::string& path) const {
  return std::nullopt;
}
bool SourceReadiness::failedRecently(const std::string& path) {
  return false;
}
void SourceReadiness::noteFailure(const std::string& path, int32_t weight, const std::string& reason) {}
void SourceReadiness::forgetFailures(const std::string& path) {}
std::optional<FailureRecord> SourceReadiness::failureRecord(const FailureKey& key) {
  return std::nullopt;
}
std::optional<std::string> SourceReadiness::interruptedCopyReason(const std::string& path) const {
  return std::nullopt;
}
bool SourceReadiness::isStillArriving(const std::string& path) const {
  return false;
}
std::optional<CacheError> SourceReadiness::checkSourceReady(const std::string& path) {
  return std::nullopt;
}
bool SourceReadiness::clearArrival(const std::string& path) {
  return false;
}
double SourceReadiness::nowSeconds() const {
  return 0;
}

std::shared_ptr<const vxlib::imageio::Image> decodeSmallSource(const std::string& path, int32_t levelPixels) {
  return nullptr;
}
bool isOnSecondaryVolume(const std::string& path) {
  return false;
}
std::string secondaryVolumeRootOf(const std::string& path) {
  return {};
}

} // namespace pm::cache
