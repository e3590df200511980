// SPDX-License-Identifier: GPL-3.0-or-later
// Media facts, video frames and audio covers through FFmpeg, reading the file through our own
// descriptor.
#include "platform/media_frames.h"

#include "foundation/imageio/image_operations.h"
#include "foundation/input_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace pm::platform {

namespace media_frames_detail {

constexpr const char* kOpenMessage = "the media decoder cannot open the file";
constexpr const char* kContainerHint = " (the media decoder does not read this container)";
// Size of the reader's buffer between the file and the demuxer.
constexpr int kReadBufferBytes = 65536;
// Decoded frames looked at while searching for the wanted time.
constexpr int kMaxDecodedFrames = 600;
// Video packets read while searching; bounds a stream whose packets never decode.
constexpr int kMaxVideoPackets = 6000;
// Largest decoded frame side accepted.
constexpr int kMaxFrameSide = 32768;
// Largest embedded cover returned.
constexpr size_t kMaxCoverBytes = 67108864;
// Seek positions beyond this many seconds are clamped (no file is this long).
constexpr double kMaxSeekSeconds = 1e9;

void setMediaError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// FFmpeg reports every failure through its results here; its own log lines would only reach the
// terminal of whoever started the program.
void quietMediaLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// One open media file: the descriptor, the reader over it and the demuxer.
struct MediaInput {
  InputFile file;
  int64_t position = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;

  MediaInput() = default;
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;
  ~MediaInput() {
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

int readMediaBytes(void* opaque, uint8_t* into, int length) {
  auto* input = static_cast<MediaInput*>(opaque);
  if (length <= 0) return 0;
  const ssize_t got = input->file.readAt(uint64_t(input->position), into, size_t(length));
  if (got < 0) return AVERROR(errno);
  if (got == 0) return AVERROR_EOF;
  input->position += got;
  return int(got);
}

int64_t seekMediaBytes(void* opaque, int64_t offset, int whence) {
  auto* input = static_cast<MediaInput*>(opaque);
  const int64_t size = int64_t(input->file.size());
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
  case AVSEEK_SIZE:
    return size;
  case SEEK_SET:
    break;
  case SEEK_CUR:
    base = input->position;
    break;
  case SEEK_END:
    base = size;
    break;
  default:
    return AVERROR(EINVAL);
  }
  // Offsets come from fields of the file: a sum past the 64-bit range is refused, not wrapped.
  int64_t to = 0;
  if (__builtin_add_overflow(base, offset, &to)) return AVERROR(EINVAL);
  if (to < 0) return AVERROR(EINVAL);
  input->position = to;
  return to;
}

// A file may name other files or addresses (playlists, references to external media); the reader
// never follows them.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool openMedia(const std::string& path, MediaInput& input, bool readStreams, std::string& error) {
  quietMediaLibrary();
  std::string openError;
  errno = 0;
  input.file = InputFile::open(path, &openError);
  if (!input.file) {
    // The failed open leaves its reason in errno; an injected fault does not, and its text stands alone.
    const int err = errno;
    if (input.file.failure() == InputFileFailure::Open && err > 0)
      error = mediaErrorText(kOpenMessage, AVERROR(err));
    else
      error = std::string(kOpenMessage) + ": " + openError;
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
  input.io = buffer ? avio_alloc_context(buffer, kReadBufferBytes, 0, &input, readMediaBytes, nullptr,
                                         seekMediaBytes)
                    : nullptr;
  input.format = input.io ? avformat_alloc_context() : nullptr;
  if (!input.format) {
    if (!input.io) av_free(buffer);
    error = mediaErrorText(kOpenMessage, AVERROR(ENOMEM));
    return false;
  }
  input.format->pb = input.io;
  input.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  input.format->io_open = refuseNestedOpen;
  // The path only names the file (its extension helps recognise the container); nothing is
  // opened by it. On failure the demuxer context is freed and set to null.
  int rc = avformat_open_input(&input.format, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    error = mediaErrorText(kOpenMessage, rc);
    if (rc == AVERROR_INVALIDDATA) error += kContainerHint;
    return false;
  }
  if (readStreams && (rc = avformat_find_stream_info(input.format, nullptr)) < 0) {
    error = mediaErrorText("the media decoder cannot read the file's tracks", rc);
    return false;
  }
  return true;
}

// The first video track that is not an embedded picture; -1 when there is none.
int firstVideoStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return int(i);
  }
  return -1;
}

// Clockwise degrees that show the picture upright, from a display matrix (which states the
// counter-clockwise turn); 0 without a usable matrix.
int32_t rotationOfMatrix(const uint8_t* matrix, size_t size) {
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  int32_t values[9];
  std::memcpy(values, matrix, sizeof values);
  const double counterClockwise = av_display_rotation_get(values);
  if (!std::isfinite(counterClockwise)) return 0;
  return normalizedRotation(-std::llround(counterClockwise));
}

int32_t streamRotation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  return rotationOfMatrix(matrix, size);
}

// The rotation that the decoded frame still needs: its own display matrix, else the track's,
// unless the frame already shows the track's picture turned by a quarter.
int32_t frameRotation(const AVFrame* frame, const AVStream* stream) {
  if (const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX))
    return rotationOfMatrix(side->data, side->size);
  const int32_t rotation = streamRotation(stream);
  const int trackWidth = stream->codecpar->width;
  const int trackHeight = stream->codecpar->height;
  if ((rotation == 90 || rotation == 270) && trackWidth != trackHeight && trackWidth == frame->height &&
      trackHeight == frame->width)
    return 0;
  return rotation;
}

bool validAspect(AVRational r) {
  return r.num > 0 && r.den > 0;
}

double frameSeconds(const AVFrame* frame, const AVStream* stream) {
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = frame->pts;
  if (ts == AV_NOPTS_VALUE) return 0;
  const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  return double(ts - start) * av_q2d(stream->time_base);
}

// The stored colour matrix of the frame; HD pictures that do not say use BT.709, as players do.
int colourMatrixOf(const AVFrame* frame) {
  if (frame->colorspace != AVCOL_SPC_UNSPECIFIED && frame->colorspace != AVCOL_SPC_RESERVED)
    return int(frame->colorspace);
  return frame->height >= 720 || frame->width >= 1280 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

// The frame as tightly packed RGBA with alpha 255.
bool framePixels(const AVFrame* frame, std::vector<uint8_t>& pixels) {
  const int width = frame->width;
  const int height = frame->height;
  SwsContext* scaler =
      sws_getContext(width, height, AVPixelFormat(frame->format), width, height, AV_PIX_FMT_RGBA,
                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!scaler) return false;
  int* inverseTable = nullptr;
  int sourceFullRange = 0;
  int* table = nullptr;
  int fullRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  // YUV sources only (RGB sources report failure): keep the range the format implies, take the
  // matrix the frame states.
  if (sws_getColorspaceDetails(scaler, &inverseTable, &sourceFullRange, &table, &fullRange, &brightness,
                               &contrast, &saturation) >= 0) {
    if (frame->color_range == AVCOL_RANGE_JPEG) sourceFullRange = 1;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(colourMatrixOf(frame)), sourceFullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, brightness, contrast, saturation);
  }
  pixels.assign(size_t(width) * size_t(height) * 4, 0);
  uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  const int rows = sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
  sws_freeContext(scaler);
  if (rows != height) return false;
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return true;
}

struct FrameDecoder {
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* decoded = av_frame_alloc();
  AVFrame* latest = av_frame_alloc();
  FrameDecoder() = default;
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;
  ~FrameDecoder() {
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&latest);
  }
};

// The cover among a file's embedded pictures: a front cover first, else the first one.
const AVPacket* coverPicture(const AVFormatContext* format) {
  const AVPacket* first = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    const AVPacket* picture = &stream->attached_pic;
    const AVDictionaryEntry* kind = av_dict_get(stream->metadata, "comment", nullptr, 0);
    if (kind && kind->value && std::strcmp(kind->value, "Cover (front)") == 0) return picture;
    if (!first) first = picture;
  }
  return first;
}

} // namespace media_frames_detail

std::string mediaErrorText(std::string_view message, int code) {
  char reason[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, reason, sizeof reason) < 0 && reason[0] == '\0')
    std::snprintf(reason, sizeof reason, "error %d", code);
  std::string text(message);
  text += ": ";
  text += reason;
  text += " (" + std::to_string(code) + ")";
  if (code == AVERROR(ENOENT) || code == AVERROR(ENOTDIR)) {
    text += " (file not found)";
  } else if (code == AVERROR(EACCES) || code == AVERROR(EPERM)) {
    text += " (access denied)";
  } else if (code == AVERROR_DECODER_NOT_FOUND) {
    text += " (no decoder for this codec is installed)";
  } else if (code == AVERROR_DEMUXER_NOT_FOUND) {
    text += media_frames_detail::kContainerHint;
  }
  return text;
}

std::string videoCodecName(int codecId, uint32_t codecTag) {
  if (codecId == AV_CODEC_ID_H264) return "h264";
  if (codecId == AV_CODEC_ID_HEVC) return "hevc";
  // Containers without tags (Matroska, WebM) still have a code: the one the ISO base media
  // format gives the codec.
  if (codecTag == 0 && codecId != AV_CODEC_ID_NONE) {
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    codecTag = av_codec_get_tag(tables, AVCodecID(codecId));
  }
  if (codecTag == 0) return {};
  std::string code;
  for (int i = 0; i < 4; ++i) {
    const auto byte = uint8_t(codecTag >> (8 * i));
    if (byte < 32 || byte > 126) return {};
    code += byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : char(byte);
  }
  return code;
}

std::string audioCodecName(int codecId) {
  switch (codecId) {
  case AV_CODEC_ID_AC3:
    return "ac-3";
  case AV_CODEC_ID_EAC3:
    return "ec-3";
  case AV_CODEC_ID_MP3:
    return ".mp3";
  case AV_CODEC_ID_AAC:
  case AV_CODEC_ID_AAC_LATM:
    return "aac ";
  case AV_CODEC_ID_ALAC:
    return "alac";
  case AV_CODEC_ID_OPUS:
    return "opus";
  case AV_CODEC_ID_FLAC:
    return "flac";
  // Companded and game-specific PCM are not linear PCM.
  case AV_CODEC_ID_PCM_MULAW:
  case AV_CODEC_ID_PCM_ALAW:
  case AV_CODEC_ID_PCM_ZORK:
  case AV_CODEC_ID_PCM_VIDC:
  case AV_CODEC_ID_PCM_SGA:
    return {};
  default:
    break;
  }
  if (codecId >= AV_CODEC_ID_FIRST_AUDIO && codecId < AV_CODEC_ID_ADPCM_IMA_QT) return "lpcm";
  return {};
}

int32_t normalizedRotation(int64_t degrees) {
  const int64_t turned = ((degrees % 360) + 360) % 360;
  return turned == 90 || turned == 180 || turned == 270 ? int32_t(turned) : 0;
}

bool probeMedia(const std::string& path, MediaFacts& facts, std::string* error) {
  facts = MediaFacts{};
  media_frames_detail::MediaInput input;
  std::string failure;
  if (!media_frames_detail::openMedia(path, input, true, failure)) {
    media_frames_detail::setMediaError(error, failure);
    return false;
  }
  const AVFormatContext* format = input.format;
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    facts.duration = double(format->duration) / AV_TIME_BASE;

  const int video = media_frames_detail::firstVideoStream(format);
  if (video >= 0) {
    AVStream* stream = format->streams[video];
    const AVCodecParameters* par = stream->codecpar;
    if (par->width > 0 && par->height > 0) {
      facts.hasVideo = true;
      facts.width = uint32_t(par->width);
      facts.height = uint32_t(par->height);
      const AVRational aspect = av_guess_sample_aspect_ratio(input.format, stream, nullptr);
      if (media_frames_detail::validAspect(aspect)) {
        facts.pixelAspectX = aspect.num;
        facts.pixelAspectY = aspect.den;
      }
      facts.rotation = media_frames_detail::streamRotation(stream);
      facts.videoCodec = videoCodecName(par->codec_id, par->codec_tag);
      facts.hdrTransfer = par->color_trc == AVCOL_TRC_SMPTE2084      ? 1
                          : par->color_trc == AVCOL_TRC_ARIB_STD_B67 ? 2
                                                                     : 0;
    }
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    facts.hasAudio = true;
    facts.audioCodec = audioCodecName(format->streams[i]->codecpar->codec_id);
    break;
  }
  if (!facts.hasVideo && !facts.hasAudio) {
    media_frames_detail::setMediaError(error,
                                       "the file has no video or audio track the media decoder recognises");
    return false;
  }
  return true;
}

bool videoFrameAt(const std::string& path, double seconds, double tolerance, VideoFrame& frame,
                  std::string* error) {
  namespace detail = media_frames_detail;
  frame = VideoFrame{};
  detail::MediaInput input;
  std::string failure;
  if (!detail::openMedia(path, input, true, failure)) {
    detail::setMediaError(error, failure);
    return false;
  }
  const int video = detail::firstVideoStream(input.format);
  if (video < 0) {
    detail::setMediaError(error, mediaErrorText("the file has no video track", AVERROR_STREAM_NOT_FOUND));
    return false;
  }
  AVStream* stream = input.format->streams[video];
  const char* const noDecoder = "the media decoder cannot decode this video to RGB";
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    detail::setMediaError(error, mediaErrorText(noDecoder, AVERROR_DECODER_NOT_FOUND));
    return false;
  }
  detail::FrameDecoder decoder;
  decoder.codec = avcodec_alloc_context3(codec);
  if (!decoder.codec || !decoder.packet || !decoder.decoded || !decoder.latest) {
    detail::setMediaError(error, mediaErrorText(noDecoder, AVERROR(ENOMEM)));
    return false;
  }
  int rc = avcodec_parameters_to_context(decoder.codec, stream->codecpar);
  if (rc >= 0) {
    decoder.codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(decoder.codec, codec, nullptr);
  }
  if (rc < 0) {
    detail::setMediaError(error, mediaErrorText(noDecoder, rc));
    return false;
  }
  for (unsigned i = 0; i < input.format->nb_streams; ++i)
    input.format->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

  if (seconds > 0) {
    const double position = std::min(seconds, detail::kMaxSeekSeconds);
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t target =
        start + av_rescale_q(int64_t(position * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // The key frame at or before the position; when the seek fails, decoding starts at the top.
    av_seek_frame(input.format, video, target, AVSEEK_FLAG_BACKWARD);
  }
  const double target = seconds - tolerance;

  int decodedFrames = 0;
  int videoPackets = 0;
  int lastError = 0;
  bool haveFrame = false;
  double frameTime = 0;
  bool draining = false;
  for (;;) {
    rc = avcodec_receive_frame(decoder.codec, decoder.decoded);
    if (rc == 0) {
      lastError = 0;
      ++decodedFrames;
      frameTime = detail::frameSeconds(decoder.decoded, stream);
      av_frame_unref(decoder.latest);
      av_frame_move_ref(decoder.latest, decoder.decoded);
      haveFrame = true;
      if (frameTime >= target || decodedFrames >= detail::kMaxDecodedFrames) break;
      continue;
    }
    if (rc == AVERROR_EOF) break;
    if (rc != AVERROR(EAGAIN)) {
      lastError = rc;
      break;
    }
    if (draining) break;
    rc = av_read_frame(input.format, decoder.packet);
    if (rc < 0) {
      if (rc != AVERROR_EOF) lastError = rc;
      avcodec_send_packet(decoder.codec, nullptr); // the end: let the decoder hand out what it holds
      draining = true;
      continue;
    }
    if (decoder.packet->stream_index != video) {
      av_packet_unref(decoder.packet);
      continue;
    }
    if (++videoPackets > detail::kMaxVideoPackets) {
      av_packet_unref(decoder.packet);
      break;
    }
    rc = avcodec_send_packet(decoder.codec, decoder.packet);
    av_packet_unref(decoder.packet);
    // A damaged packet is passed over, as players do; the next key frame decodes again.
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
      lastError = rc;
      if (rc != AVERROR_INVALIDDATA) break;
    }
  }
  if (!haveFrame) {
    detail::setMediaError(error, lastError != 0
                                     ? mediaErrorText("the media decoder could not decode a frame", lastError)
                                     : std::string("the video has no decodable frame"));
    return false;
  }

  const AVFrame* picture = decoder.latest;
  if (picture->width <= 0 || picture->height <= 0 || picture->width > detail::kMaxFrameSide ||
      picture->height > detail::kMaxFrameSide) {
    detail::setMediaError(error, "the decoded frame has no usable size");
    return false;
  }
  vxlib::imageio::Image image;
  if (!detail::framePixels(picture, image.pixels)) {
    detail::setMediaError(error, mediaErrorText("the decoded frame cannot be read", AVERROR(EINVAL)));
    return false;
  }
  image.width = picture->width;
  image.height = picture->height;
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = uint64_t(image.width) * 4;
  image.bitsPerComponent = 8;
  image.orientation = 1;

  AVRational aspect = picture->sample_aspect_ratio;
  if (!detail::validAspect(aspect)) aspect = av_guess_sample_aspect_ratio(input.format, stream, nullptr);
  if (!detail::validAspect(aspect)) aspect = AVRational{1, 1};

  const int32_t rotation = detail::frameRotation(picture, stream);
  if (rotation != 0) {
    const int32_t orientation = rotation == 90 ? 6 : rotation == 180 ? 3 : 8;
    vxlib::imageio::Image turned;
    std::string turnError;
    if (!vxlib::imageio::applyOrientation(image, orientation, turned, &turnError)) {
      detail::setMediaError(error, "the frame could not be rotated: " + turnError);
      return false;
    }
    image = std::move(turned);
    if (rotation != 180) std::swap(aspect.num, aspect.den);
  }
  frame.image = std::move(image);
  frame.pixelAspectX = aspect.num;
  frame.pixelAspectY = aspect.den;
  frame.seconds = frameTime;
  return true;
}

bool embeddedAudioCover(const std::string& path, std::string& bytes, std::string* error) {
  bytes.clear();
  media_frames_detail::MediaInput input;
  std::string failure;
  if (!media_frames_detail::openMedia(path, input, false, failure)) {
    media_frames_detail::setMediaError(error, failure);
    return false;
  }
  const AVPacket* cover = media_frames_detail::coverPicture(input.format);
  if (!cover) {
    media_frames_detail::setMediaError(error, "the audio file has no embedded cover");
    return false;
  }
  if (!cover->data || cover->size <= 0 || size_t(cover->size) > media_frames_detail::kMaxCoverBytes) {
    media_frames_detail::setMediaError(error, "the embedded cover could not be read");
    return false;
  }
  bytes.assign(reinterpret_cast<const char*>(cover->data), size_t(cover->size));
  return true;
}

} // namespace pm::platform
