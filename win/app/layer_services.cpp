// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/layer_services.h"

#include "cache/background_stand_ins.h"
#include "cache/file_status_cache.h"
#include "decode/colour_services.h"
#include "decode/engine_services.h"
#include "develop/chain_runner.h"
#include "develop/ofx/call_guard.h"
#include "develop/ofx/describe_screen.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/render.h"
#include "develop/ofx_seam.h"
#include "develop/raw_engine_switches.h"
#include "develop/renderer.h"
#include "editor/camera_profile_hooks.h"
#include "editor/develop_sidecar.h"
#include "editor/mask_model_install.h"
#include "foundation/folders.h"
#include "model/image_metadata_slot.h"
#include "model/orientation_service.h"
#include "raw/classic_engine_services.h"
#include "raw/icc_profile_list.h"
#include "raw/image_color.h"
#include "raw/image_metadata_reader.h"

namespace pm::app {

namespace layer_services_detail {

pm::cache::OrientationTurn turnOf(const pm::xmp::XMPOrientation& o) {
  return pm::cache::OrientationTurn{o.mirrored, o.quarterTurns};
}

} // namespace layer_services_detail

void installOrientationServices() {
  using pm::model::SidecarOrientationService;
  pm::cache::OrientationTurnSlots turns;
  turns.sidecarTurnFrom = [](const std::string& path, const pm::cache::OrientationTurn& from) {
    const pm::xmp::XMPOrientation base{from.mirrored, from.quarterTurns};
    return layer_services_detail::turnOf(
        SidecarOrientationService::shared().orientationDeltaFrom(path, base));
  };
  turns.sidecarTurnFromFile = [](const std::string& path) {
    return layer_services_detail::turnOf(SidecarOrientationService::shared().orientationDelta(path));
  };
  pm::cache::installOrientationTurns(std::move(turns));
  pm::cache::RotationServiceSlots rotation;
  rotation.planRotation = [](const std::string& path, int32_t quarterTurns) {
    const pm::model::RotationPlan model =
        SidecarOrientationService::shared().rotationPlan(path, quarterTurns);
    pm::cache::RotationPlan plan;
    plan.turns = model.extraTurns;
    plan.fileOrientation = model.picture;
    plan.currentOrientation = model.effective;
    plan.newOrientation = model.final;
    plan.changed = model.changed;
    plan.newExifOrientation = model.exifCode;
    return plan;
  };
  rotation.orientationWriteLock = []() -> std::mutex& {
    return SidecarOrientationService::shared().orientationWriteLock();
  };
  pm::cache::installRotationServices(std::move(rotation));
}

void installOpenFXHost() {
  jwofx::OpenFXHostServices host;
  host.listPlugins = [] { return jwofx::hostListPlugins(); };
  // A develop waits for a plug-in only so long: one that does not answer costs its step, and
  // the photo is delivered without it.
  host.renderPlugin = [](const std::string& identifier, float* rgba, int32_t width, int32_t height,
                         const ns::Dict& parameters) {
    return jwofx::hostRenderPluginWithin(identifier, rgba, width, height, parameters,
                                         jwofx::pluginTimeLimit());
  };
  jwofx::setOpenFXHostServices(std::move(host));
  // Each plug-in is described in a child process first (the program again, in its describe-screen
  // run), so a plug-in that crashes or hangs there is refused rather than ending the program.
  jwofx::setDescribeScreen(
      jwofx::childDescribeScreen({pm::folders::executableFolder() + "/plovermark", kDescribeScreenOption}));
}

void installLayerServices() {
  pm::decode::ColourServices colour;
  colour.describeImageColor =
      [](const pm::model::ImageMetadataRecord& properties,
         const std::string& path) -> std::optional<pm::decode::ImageColorDescription> {
    const auto info = pm::model::describeImageColor(properties, path);
    if (!info) return std::nullopt;
    pm::decode::ImageColorDescription d;
    d.floatingPoint = info->isFloat;
    d.hdrTransfer = info->hdrTransfer;
    d.wideGamut = info->wideGamut;
    d.name = info->profileName.value_or(std::string());
    return d;
  };
  colour.installedProfilePath = [](const std::string& name) {
    return pm::model::iccProfilePathForName(name);
  };
  colour.readImageFacts = [](const std::string& path) -> std::optional<pm::decode::ImageFacts> {
    const auto record = pm::model::readImageMetadata(path);
    if (!record || record->pixelWidth <= 0 || record->pixelHeight <= 0) return std::nullopt;
    pm::decode::ImageFacts facts;
    facts.width = record->pixelWidth;
    facts.height = record->pixelHeight;
    facts.orientation = record->orientation;
    return facts;
  };
  // A RAW photo's as-shot white, through which its develop's kelvin white balance is written and read.
  colour.asShotWhite = [](const std::string& path) { return pm::editor::photoAsShotWhite(path); };
  pm::decode::installColourServices(std::move(colour));
  // The folder model's sorting and filters read pictures with the same metadata reader.
  pm::model::ImageMetadataSlot metadata;
  metadata.readImageMetadata = [](const std::string& path) { return pm::model::readImageMetadata(path); };
  metadata.parseExifDateTime = [](std::string_view text) { return pm::model::parseExifDateTime(text); };
  pm::model::setImageMetadataSlot(std::move(metadata));
  // The Classic engine and the RAW bridge binding, before the browser's start resolves the engine.
  pm::raw::installClassicEngine();
  // The develop core's engine switches, which the browser's start installs and sets.
  pm::develop::JWRawInstallDevelopCoreSwitches();
  // The develop renderer's device switch and the thread's "last develop ran on the GPU" flag.
  pm::decode::DevelopRendererFunctions renderer;
  renderer.JWRendererSetGPUByDefault = [](bool on) { pm::develop::JWSetGPUDevelopDefault(on); };
  renderer.JWRendererLastDevelopUsedGPU = [] { return pm::develop::JWDevelopUsedGPU(); };
  // The chain develop of preview decoding: the file's orientation, the in-memory hand-over.
  renderer.JWRawDevelopChainImage =
      [](const std::string& path, const std::vector<pm::decode::ChainStep>& steps, int32_t orientation,
         int64_t longEdge, const void*, int32_t gpuMode, pm::decode::JWDevelopError& error) -> CGImageRef {
    ns::Error chainError;
    CGImageRef picture =
        pm::develop::JWRawDevelopChainImage(path, steps, orientation, longEdge, 0, gpuMode, &chainError);
    if (picture == nullptr) error = {chainError.message, chainError.code, chainError.detail};
    return picture;
  };
  pm::decode::installDevelopRendererFunctions(std::move(renderer));
  // The develop reads its mask and spot lists through the masks model's readers.
  pm::editor::installMaskModel();
  // A sidecar's camera profile resolves and develops alike with or without the browser (pmtool).
  pm::editor::installCameraProfileHooks();
  // Sidecar writes go on record so that the folder changes they cause are known as the program's own.
  pm::cache::installOwnWriteHooks();
  installOrientationServices();
  // The develop's plug-in steps render through the OpenFX host.
  installOpenFXHost();
}

} // namespace pm::app
