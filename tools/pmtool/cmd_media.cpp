// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool media: the facts of a video or audio file, a frame written as PNG, the embedded cover.
#include "foundation/imageio/image_encoder.h"
#include "platform/media_frames.h"
#include "tools/pmtool/command.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kMediaUsage =
    "usage: pmtool media FILE [--frame SECONDS [--tolerance SECONDS] -o out.png] [--cover out]";

bool parseMediaSeconds(const std::string& text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

int mediaFailure(const std::string& path, const std::string& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "pmtool: media: %s: %s\n", path.c_str(), error.c_str());
  return 1;
}

int mediaCommand(const pmtool::Args& args) {
  std::string input;
  std::string frameOutput;
  std::string coverOutput;
  double seconds = -1;
  double tolerance = 0.5;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--frame" && hasValue) {
      if (!parseMediaSeconds(args[++i], seconds)) return pmtool::usageError(kMediaUsage);
    } else if (a == "--tolerance" && hasValue) {
      if (!parseMediaSeconds(args[++i], tolerance)) return pmtool::usageError(kMediaUsage);
    } else if (a == "-o" && hasValue) {
      frameOutput = args[++i];
    } else if (a == "--cover" && hasValue) {
      coverOutput = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return pmtool::usageError(kMediaUsage);
    }
  }
  if (input.empty() || (seconds >= 0) != !frameOutput.empty()) return pmtool::usageError(kMediaUsage);

  std::string error;
  if (!coverOutput.empty()) {
    std::string cover;
    if (!pm::platform::embeddedAudioCover(input, cover, &error)) return mediaFailure(input, error);
    if (!vxlib::imageio::writeFileBytes(coverOutput, cover, &error)) return mediaFailure(coverOutput, error);
    std::printf("cover: %zu bytes\n", cover.size());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  pm::platform::MediaFacts facts;
  if (!pm::platform::probeMedia(input, facts, &error)) return mediaFailure(input, error);
  std::printf("duration: %.3f\n", facts.duration);
  if (facts.hasVideo)
    std::printf("video: %ux%u \"%s\" aspect %d:%d rotation %d hdr %d\n", facts.width, facts.height,
                facts.videoCodec.c_str(), facts.pixelAspectX, facts.pixelAspectY, facts.rotation,
                facts.hdrTransfer);
  if (facts.hasAudio) std::printf("audio: \"%s\"\n", facts.audioCodec.c_str());

  if (!frameOutput.empty()) {
    pm::platform::VideoFrame frame;
    if (!pm::platform::videoFrameAt(input, seconds, tolerance, frame, &error))
      return mediaFailure(input, error);
    vxlib::imageio::EncodeOptions options;
    options.format = vxlib::imageio::EncodeFormat::png;
    if (!vxlib::imageio::encodeToFile(frameOutput, vxlib::imageio::viewOf(frame.image), options, &error))
      return mediaFailure(frameOutput, error);
    std::printf("frame: %dx%d at %.3f aspect %d:%d\n", frame.image.width, frame.image.height, frame.seconds,
                frame.pixelAspectX, frame.pixelAspectY);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("media",
               "FILE [--frame SECONDS [--tolerance SECONDS] -o out.png] [--cover out]  media facts, a frame, "
               "the audio cover",
               mediaCommand);
