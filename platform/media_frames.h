// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser needs of video and audio files, read with FFmpeg: the facts of a media file,
// one decoded video frame near a given time, and the cover picture embedded in an audio file.
//
// Every function blocks its caller for the whole read (worker threads), may be called from any
// thread and several at once (each call opens its own reader), and resets its results first, so a
// failed call leaves empty results. Files are opened as outside files (never a FIFO or a device),
// and a file cannot make the reader open any other file or address.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::platform {

// The result of a probe; the values given are those before it.
struct MediaFacts {
  double duration = 0; // seconds
  bool hasVideo = false;
  uint32_t width = 0; // the visible picture size in pixels, before any rotation
  uint32_t height = 0;
  int32_t pixelAspectX = 1; // pixel aspect ratio as a fraction
  int32_t pixelAspectY = 1;
  int32_t rotation = 0;    // clockwise degrees that show the picture upright: 0, 90, 180 or 270
  std::string videoCodec;  // four-character code in lower case ("h264", "hevc", "vp09"), or empty
  int32_t hdrTransfer = 0; // 0 none, 1 PQ (SMPTE ST 2084), 2 HLG
  bool hasAudio = false;
  std::string audioCodec; // "aac ", ".mp3", "lpcm", "ac-3", "ec-3", "alac", "opus", "flac", or empty
};

// One decoded frame: rgba8 pixels with alpha 255 and tight rows, turned upright.
struct VideoFrame {
  vxlib::imageio::Image image;
  int32_t pixelAspectX = 1; // of the turned picture
  int32_t pixelAspectY = 1;
  double seconds = 0; // the frame's presentation time from the start of its track
};

// True when the file has a video or audio track. Texts: the open failure, "the file has no video
// or audio track the media decoder recognises".
bool probeMedia(const std::string& path, MediaFacts& facts, std::string* error = nullptr);

// The first frame at or after seconds − tolerance (after a seek to seconds when that is above 0),
// or, when none comes within 600 decoded frames or before the end, the last one decoded.
bool videoFrameAt(const std::string& path, double seconds, double tolerance, VideoFrame& frame,
                  std::string* error = nullptr);

// The embedded cover's bytes exactly as stored (a front cover before other pictures). Texts: the
// open failure, "the audio file has no embedded cover", "the embedded cover could not be read".
bool embeddedAudioCover(const std::string& path, std::string& bytes, std::string* error = nullptr);

// message + ": " + FFmpeg's text for code + " (" + code + ")" + a hint for codes a user can act on
// (file not found, access denied, no decoder installed, container not read).
std::string mediaErrorText(std::string_view message, int code);

// The video code of FFmpeg's codec id and the container's codec tag: "h264" and "hevc" by id, else
// the tag's four bytes (lowest first, A to Z lowered; empty when one is not printable), else, for a
// container without tags, the ISO base media code of the codec.
std::string videoCodecName(int codecId, uint32_t codecTag);

// The audio code of FFmpeg's codec id (linear PCM "lpcm", MP3 ".mp3", AAC "aac ", AC-3 "ac-3",
// E-AC-3 "ec-3", ALAC "alac", Opus "opus", FLAC "flac"); empty for any other.
std::string audioCodecName(int codecId);

// degrees modulo 360 when that is 90, 180 or 270, else 0.
int32_t normalizedRotation(int64_t degrees);

} // namespace pm::platform
