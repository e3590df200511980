// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a RAW file through LibRaw into our own raw image record, with EXIF facts gathered
// through LibRaw's EXIF callback. Only recognition, unpacking and description come from
// LibRaw; every development step afterwards is ours.
#include "fennic_ffi/camera_corrections.h"
#include "fennic_ffi/internal.h"
#include "fennic_ffi/mapped_file.h"
#include "fennic_ffi/pixel_block.h"

#include <libraw/libraw.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <thread>

namespace fennic {
namespace {

// Longest tag value the EXIF callback copies (texts and small arrays only).
constexpr int kMaxExifValueBytes = 256;
// Largest pattern period we describe; every period LibRaw reports divides it.
constexpr uint32_t kMaxPatternPeriod = 48;

// What one TIFF directory said about its image, to find the raw image's own crop.
struct IfdFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  bool has_crop = false;
  double crop[4] = {0, 0, 0, 0}; // origin x, y, size w, h
  bool has_active = false;       // ActiveArea as the file gives it (LibRaw may move it)
  uint32_t active_top = 0, active_left = 0;
};

struct ExifCollector {
  ShotFacts facts;
  bool orientation_from_ifd0 = false;
  std::map<int, IfdFacts> ifds; // keyed by LibRaw's directory prefix
};

struct TagValue {
  std::vector<uint8_t> bytes;
  int type = 0;
  bool little = true;
  uint32_t count = 0;
  uint32_t u32(size_t i) const {
    const size_t sz = tiffTypeSize(type);
    if (sz == 0 || (i + 1) * sz > bytes.size()) return 0;
    const uint8_t* p = bytes.data() + i * sz;
    if (sz == 1) return p[0];
    if (sz == 2) return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    return little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                  : uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  }
  URational rational(size_t i) const {
    if (type != 5 && type != 10) return URational{u32(i), 1};
    TagValue half = *this;
    half.type = 4;
    return URational{half.u32(2 * i), half.u32(2 * i + 1)};
  }
  double real(size_t i) const {
    if (type == 10) {
      TagValue half = *this;
      half.type = 9;
      const int32_t n = int32_t(half.u32(2 * i)), d = int32_t(half.u32(2 * i + 1));
      return d == 0 ? 0.0 : double(n) / d;
    }
    return rational(i).value();
  }
  std::string text() const {
    std::string s(bytes.begin(), bytes.end());
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

void exifCallback(void* context, int tag, int type, int len, unsigned int ord, void* ifp, INT64 /*base*/) {
  try {
    auto* c = static_cast<ExifCollector*>(context);
    auto* stream = static_cast<LibRaw_abstract_datastream*>(ifp);
    if (c == nullptr || stream == nullptr || len <= 0) return;
    const int prefix = tag >> 16;
    const int id = tag & 0xFFFF;
    // Directory tags of TIFF IFDs carry (ifd + 1) << 4 in the prefix; EXIF tags carry none.
    // Maker-note tags use other prefixes and are ignored.
    if (prefix != 0 && (prefix & 0xF) != 0) return;
    const size_t sz = tiffTypeSize(type);
    if (sz == 0) return;
    TagValue v;
    v.type = type;
    v.little = ord == 0x4949;
    v.count = uint32_t(len);
    const size_t want = std::min<size_t>(size_t(len) * sz, kMaxExifValueBytes);
    v.bytes.resize(want);
    const INT64 pos = stream->tell();
    const int got = stream->read(v.bytes.data(), 1, int(want));
    stream->seek(pos, SEEK_SET);
    if (got <= 0) return;
    v.bytes.resize(size_t(got));

    IfdFacts& ifd = c->ifds[prefix];
    ShotFacts& f = c->facts;
    switch (id) {
    case 0x0100:
      ifd.width = v.u32(0);
      break;
    case 0x0101:
      ifd.height = v.u32(0);
      break;
    case 0xC61F:
      if (len >= 2) {
        ifd.crop[0] = v.real(0);
        ifd.crop[1] = v.real(1);
        ifd.has_crop = true;
      }
      break;
    case 0xC620:
      if (len >= 2) {
        ifd.crop[2] = v.real(0);
        ifd.crop[3] = v.real(1);
      }
      break;
    case 0xC68D:
      if (len >= 4) {
        ifd.active_top = v.u32(0);
        ifd.active_left = v.u32(1);
        ifd.has_active = true;
      }
      break;
    case 0x010F:
      if (f.make.empty()) f.make = v.text();
      break;
    case 0x0110:
      if (f.model.empty()) f.model = v.text();
      break;
    case 0x0112:
      // The first directory's Orientation describes the picture; later ones describe previews.
      if (!f.orientation || (prefix == 0x10 && !c->orientation_from_ifd0)) {
        f.orientation = uint16_t(v.u32(0));
        c->orientation_from_ifd0 = prefix == 0x10;
      }
      break;
    case 0x8827:
      if (!f.iso_ratings) f.iso_ratings = v.u32(0);
      break;
    case 0x8833:
      if (!f.iso_speed) f.iso_speed = v.u32(0);
      break;
    case 0x8832:
      if (!f.recommended_exposure_index) f.recommended_exposure_index = v.u32(0);
      break;
    case 0x829A:
      if (!f.exposure_time) f.exposure_time = v.rational(0);
      break;
    case 0x829D:
      if (!f.f_number) f.f_number = v.rational(0);
      break;
    case 0x9202:
      if (!f.aperture_value) f.aperture_value = v.rational(0);
      break;
    case 0x920A:
      if (!f.focal_length) f.focal_length = v.rational(0);
      break;
    default:
      break;
    }
  } catch (...) {
    // A fact we cannot read stays absent; nothing may unwind into LibRaw.
  }
}

// The file's bytes as the decoder reads them. The decoder allocates its mosaic when it begins to
// unpack and fills it as it reads: at the first read after that the mosaic is asked to sit in huge
// pages, so that filling it faults in a few large pages rather than thousands of small ones, and a
// thread of the stream's own faults it in ahead of the decoder (on a few threads), so that the
// decoder, which unpacks on one thread, does not also wait for the kernel to zero its pages.
class MosaicReadStream : public LibRaw_buffer_datastream {
public:
  MosaicReadStream(const uint8_t* data, size_t size)
      : LibRaw_buffer_datastream(const_cast<uint8_t*>(data), size) {}
  ~MosaicReadStream() override { finishFaulting(); }
  void watch(const LibRaw* decoder) { decoder_ = decoder; }
  // Waits for the faulting thread; called before the decoder's mosaic can be freed.
  void finishFaulting() {
    if (faulter_.joinable()) faulter_.join();
  }

  int read(void* ptr, size_t size, size_t count) override {
    if (decoder_ != nullptr && decoder_->imgdata.rawdata.raw_image != nullptr) {
      adviseMosaic();
      decoder_ = nullptr;
    }
    return LibRaw_buffer_datastream::read(ptr, size, count);
  }

private:
  // Only mosaics of at least this size are advised: the C library maps blocks this large on their
  // own, so the advice goes with the mosaic; a smaller one may lie in the heap, left as it is.
  static constexpr uintptr_t kAdvisedFrom = uintptr_t(32) << 20;

  void adviseMosaic() {
    constexpr uintptr_t kPage = 4096;
    const auto& s = decoder_->imgdata.sizes;
    const size_t pitch = s.raw_pitch != 0 ? s.raw_pitch : size_t(s.raw_width) * 2;
    const auto begin = reinterpret_cast<uintptr_t>(decoder_->imgdata.rawdata.raw_image);
    const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (begin + pitch * s.raw_height) & ~(kPage - 1);
    if (first >= end || end - first < kAdvisedFrom) return;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    try {
      faulter_ = std::thread([first, end] { faultInPages(reinterpret_cast<void*>(first), end - first, 4); });
    } catch (...) {
      // No thread to be had: the decoder faults its pages in as it writes them.
    }
  }

  const LibRaw* decoder_ = nullptr;
  std::thread faulter_;
};

// LibRaw's flip code back to the EXIF orientation code (0 when unknown).
int exifFromFlip(int flip) {
  static const int table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? table[flip] : 0;
}

// LibRaw's colour index of the photosite at raw row y, column x (3 marks a second green).
int librawColour(LibRaw& lr, uint32_t y, uint32_t x) {
  const auto& s = lr.imgdata.sizes;
  const auto& i = lr.imgdata.idata;
  const uint32_t ry = (y + 16 * 4096 - s.top_margin) % 16;
  const uint32_t rx = (x + 16 * 4096 - s.left_margin) % 16;
  if (i.filters == 9) {
    // Sensor-origin table when LibRaw filled it, else the one relative to the visible area.
    bool absolute = false;
    for (const auto& row : i.xtrans_abs)
      for (char c : row) absolute = absolute || c != 0;
    const uint32_t vy = (y + 6 * 65536 - s.top_margin) % 6, vx = (x + 6 * 65536 - s.left_margin) % 6;
    return absolute ? i.xtrans_abs[y % 6][x % 6] : i.xtrans[vy][vx];
  }
  return int(i.filters >> ((((ry << 1) & 14) | (rx & 1)) << 1) & 3);
}

bool describeCfa(LibRaw& lr, RawImage& raw, std::vector<int>& lr_colours, uint32_t& ph, uint32_t& pw) {
  const auto& id = lr.imgdata.idata;
  if (id.filters == 9) {
    ph = pw = 6;
  } else if (id.filters >= 1000) {
    pw = 2;
    ph = 8;
  } else {
    return false; // odd layouts (16x16 tiles) are not described
  }
  lr_colours.assign(size_t(ph) * pw, 0);
  for (uint32_t y = 0; y < ph; ++y)
    for (uint32_t x = 0; x < pw; ++x) lr_colours[y * pw + x] = librawColour(lr, y, x);
  // Shrink an 8-row Bayer description that repeats every 2 (or 4) rows.
  while (ph > 2 && ph % 2 == 0 &&
         std::equal(lr_colours.begin(), lr_colours.begin() + (ph / 2) * pw,
                    lr_colours.begin() + (ph / 2) * pw)) {
    ph /= 2;
    lr_colours.resize(size_t(ph) * pw);
  }
  CfaPattern cfa;
  cfa.width = pw;
  cfa.height = ph;
  const bool three = id.colors == 3;
  bool seen[8] = {};
  for (int c : lr_colours) {
    const int mapped = (three && c == 3) ? 1 : c;
    cfa.colour.push_back(uint8_t(mapped));
    char letter = mapped >= 0 && mapped < 4 ? id.cdesc[mapped] : '?';
    if (letter == '\0') letter = '?';
    cfa.letters.push_back(letter);
    if (mapped >= 0 && mapped < 8) seen[mapped] = true;
  }
  cfa.planes = uint32_t(std::count(std::begin(seen), std::end(seen), true));
  raw.cfa = std::move(cfa);
  return true;
}

// The directory that holds the raw image: the one whose size is the sensor's.
const IfdFacts* rawDirectory(const ExifCollector& exif, uint32_t width, uint32_t height) {
  for (const auto& [prefix, ifd] : exif.ifds)
    if (ifd.width == width && ifd.height == height) return &ifd;
  return nullptr;
}

void describeLevels(LibRaw& lr, RawImage& raw, const std::vector<int>& lr_colours, uint32_t ph, uint32_t pw,
                    const ExifCollector& exif) {
  const auto& col = lr.imgdata.color;
  const auto& s = lr.imgdata.sizes;
  // The black pattern runs from the active area's origin as the file states it; LibRaw may
  // have moved its own margins to even positions.
  uint32_t origin_y = s.top_margin, origin_x = s.left_margin;
  if (const IfdFacts* d = rawDirectory(exif, s.raw_width, s.raw_height); d && d->has_active) {
    origin_y = d->active_top;
    origin_x = d->active_left;
  }
  raw.white_levels = {col.maximum};
  const uint32_t bh = col.cblack[4], bw = col.cblack[5];
  const bool pattern = bh > 0 && bw > 0 && bh <= kMaxPatternPeriod && bw <= kMaxPatternPeriod &&
                       size_t(bh) * bw + 6 <= LIBRAW_CBLACK_SIZE;
  uint32_t rows = lr_colours.empty() ? 1 : ph, cols = lr_colours.empty() ? 1 : pw;
  if (pattern) {
    rows = std::lcm(rows, bh);
    cols = std::lcm(cols, bw);
  }
  if (rows > kMaxPatternPeriod || cols > kMaxPatternPeriod) rows = cols = 1;
  raw.black_rows = rows;
  raw.black_cols = cols;
  raw.black_levels.clear();
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < cols; ++x) {
      uint64_t b = col.black;
      // Mosaics: the per-colour part of the photosite's colour. Linear images carry one level
      // for all three channels (the first channel's).
      b += lr_colours.empty() ? col.cblack[0] : col.cblack[lr_colours[(y % ph) * pw + (x % pw)] & 3];
      if (pattern) {
        // LibRaw's repeat pattern runs from the active area's origin.
        const uint32_t vy = (y + bh * 4096 - origin_y % bh) % bh;
        const uint32_t vx = (x + bw * 4096 - origin_x % bw) % bw;
        b += col.cblack[6 + vy * bw + vx];
      }
      raw.black_levels.push_back(URational{uint32_t(std::min<uint64_t>(b, UINT32_MAX)), 1});
    }
}

void describeColour(LibRaw& lr, RawImage& raw) {
  const auto& col = lr.imgdata.color;
  const auto& id = lr.imgdata.idata;
  float mul[4];
  for (int i = 0; i < 4; ++i) mul[i] = col.cam_mul[i];
  if (!(mul[3] > 0)) mul[3] = mul[1];
  if (std::isfinite(mul[0]) && mul[0] > 0 && std::isfinite(mul[1]) && mul[1] > 0) {
    // LibRaw's multipliers come on camera-specific scales; ours have green = 1.
    for (int i = 0; i < 4; ++i) raw.wb[i] = mul[i] / mul[1];
  } else {
    raw.wb[0] = std::numeric_limits<float>::quiet_NaN();
    raw.wb[1] = raw.wb[2] = raw.wb[3] = 1.0f;
  }
  const int n = id.colors == 4 ? 4 : 3;
  auto nonZero = [&](const float(*m)[3]) {
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < 3; ++c)
        if (m[r][c] != 0.0f) return true;
    return false;
  };
  raw.colour_matrices.clear();
  if (id.dng_version != 0) {
    for (const auto& d : col.dng_color) {
      if (d.illuminant == 0xFFFF || !nonZero(d.colormatrix)) continue;
      std::vector<float> m;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < 3; ++c) m.push_back(d.colormatrix[r][c]);
      raw.colour_matrices[d.illuminant] = std::move(m);
    }
  }
  if (raw.colour_matrices.empty()) {
    bool any = false;
    std::vector<float> m;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < 3; ++c) {
        m.push_back(float(col.cam_xyz[r][c]));
        any = any || col.cam_xyz[r][c] != 0.0;
      }
    if (any) raw.colour_matrices[21] = std::move(m); // the camera database's matrices are for D65
  }
}

void describeAreas(LibRaw& lr, RawImage& raw, const ExifCollector& exif) {
  const auto& s = lr.imgdata.sizes;
  if (s.left_margin != 0 || s.top_margin != 0 || s.width != s.raw_width || s.height != s.raw_height) {
    if (uint32_t(s.left_margin) + s.width <= s.raw_width && uint32_t(s.top_margin) + s.height <= s.raw_height)
      raw.active_area = Rect{s.left_margin, s.top_margin, s.width, s.height};
  }
  // The default crop of the directory that holds the raw image, relative to its active area.
  for (const auto& [prefix, ifd] : exif.ifds) {
    if (!ifd.has_crop || ifd.width != s.raw_width || ifd.height != s.raw_height) continue;
    const double ox = ifd.crop[0], oy = ifd.crop[1], cw = ifd.crop[2], ch = ifd.crop[3];
    // Values from the file: only those that fit the sensor's 32-bit coordinates are converted.
    constexpr double kLimit = 4294967295.0;
    if (!(ox >= 0 && oy >= 0 && cw >= 1 && ch >= 1 && ox <= kLimit && oy <= kLimit && cw <= kLimit &&
          ch <= kLimit))
      break;
    const Rect act = raw.active_area.value_or(Rect{0, 0, raw.width, raw.height});
    const auto x = uint32_t(ox), y = uint32_t(oy), w = uint32_t(cw), h = uint32_t(ch);
    if (uint64_t(x) + w <= act.width && uint64_t(y) + h <= act.height && (w < act.width || h < act.height))
      raw.crop_area = Rect{act.x + x, act.y + y, w, h};
    break;
  }
}

bool copySamples(LibRaw& lr, RawImage& raw, LoadedRaw* in_place) {
  const auto& rd = lr.imgdata.rawdata;
  const auto& s = lr.imgdata.sizes;
  const size_t w = raw.width, h = raw.height;
  if (rd.raw_image != nullptr) {
    const size_t pitch = s.raw_pitch / 2;
    if (pitch < w) return false;
    raw.components = 1;
    if (in_place != nullptr) {
      in_place->mosaic = rd.raw_image;
      in_place->mosaic_pitch = pitch;
      return true;
    }
    raw.samples.resize(w * h);
    for (size_t y = 0; y < h; ++y) std::memcpy(&raw.samples[y * w], rd.raw_image + y * pitch, w * 2);
    return true;
  }
  const int colours = lr.imgdata.idata.colors;
  if (rd.color3_image != nullptr || rd.color4_image != nullptr) {
    if (colours != 3) return false;
    const size_t px = rd.color3_image != nullptr ? 3 : 4;
    const size_t pitch = s.raw_pitch / 2;
    if (pitch < w * px) return false;
    const uint16_t* base = rd.color3_image != nullptr ? &rd.color3_image[0][0] : &rd.color4_image[0][0];
    raw.components = 3;
    raw.samples.resize(w * h * 3);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < 3; ++c) raw.samples[(y * w + x) * 3 + c] = base[y * pitch + x * px + c];
    return true;
  }
  if (rd.float_image != nullptr) {
    const size_t pitch = s.raw_pitch / 4;
    if (pitch < w) return false;
    raw.components = 1;
    raw.is_float = true;
    raw.float_samples.resize(w * h);
    for (size_t y = 0; y < h; ++y) std::memcpy(&raw.float_samples[y * w], rd.float_image + y * pitch, w * 4);
    return true;
  }
  return false;
}

} // namespace

std::optional<LoadedRaw> loadRaw(const std::string& path, LoadDepth depth,
                                 const std::function<void(const UnpackPreview&)>& before_unpack) {
  try {
    MappedFile file;
    if (!file.open(path) || file.data() == nullptr) return std::nullopt;
    // Declared before the decoder, which reads it until it is destroyed or lets go of it.
    MosaicReadStream stream(file.data(), file.size());
    auto lr = std::make_unique<LibRaw>(0);
    // Destroyed before the decoder, whose mosaic the stream's thread may still be faulting in.
    struct FaultingJoin {
      MosaicReadStream& stream;
      ~FaultingJoin() { stream.finishFaulting(); }
    } faultingJoin{stream};
    ExifCollector exif;
    lr->set_exifparser_handler(exifCallback, &exif);
    if (lr->open_datastream(&stream) != LIBRAW_SUCCESS) return std::nullopt;
    const bool samples = depth != LoadDepth::Describe;
    if (samples) stream.watch(lr.get());
    if (samples && before_unpack) {
      const auto& s = lr->imgdata.sizes;
      before_unpack(UnpackPreview{s.raw_width, s.raw_height, s.width, s.height});
    }
    if (samples && lr->unpack() != LIBRAW_SUCCESS) return std::nullopt;

    LoadedRaw out;
    RawImage& raw = out.raw;
    const auto& s = lr->imgdata.sizes;
    const auto& id = lr->imgdata.idata;
    raw.width = s.raw_width;
    raw.height = s.raw_height;
    if (raw.width == 0 || raw.height == 0) return std::nullopt;
    raw.components = id.filters != 0 ? 1 : 3;
    std::vector<int> lr_colours;
    uint32_t ph = 1, pw = 1;
    if (id.filters != 0 && !describeCfa(*lr, raw, lr_colours, ph, pw)) return std::nullopt;
    describeLevels(*lr, raw, lr_colours, ph, pw, exif);
    describeColour(*lr, raw);
    describeAreas(*lr, raw, exif);
    raw.orientation = exifFromFlip(s.flip);
    raw.rotated_storage = lr->is_fuji_rotated() != 0;
    raw.make = id.make;
    raw.model = id.model;
    raw.is_dng = id.dng_version != 0;
    if (id.xmpdata != nullptr && id.xmplen > 0) out.xmp.assign(id.xmpdata, id.xmplen);
    const bool in_place = depth == LoadDepth::SamplesInPlace;
    if (samples && !copySamples(*lr, raw, in_place ? &out : nullptr)) return std::nullopt;

    ShotFacts facts = exif.facts;
    if (facts.make.empty()) facts.make = id.make;
    if (facts.model.empty()) facts.model = id.model;
    out.facts = std::move(facts);

    applyCameraCorrections(path, file.data(), file.size(), raw);
    if (out.mosaic != nullptr) {
      // The decoder reads nothing more: it lets go of the mapping, which is released on return,
      // and stays alive only for its sample buffer.
      lr->recycle_datastream();
      lr->set_exifparser_handler(nullptr, nullptr);
      out.decoder = std::shared_ptr<LibRaw>(lr.release());
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

bool isRecognised(const std::string& path) {
  try {
    MappedFile file;
    if (!file.open(path)) return false;
    auto lr = std::make_unique<LibRaw>(0);
    return lr->open_buffer(const_cast<uint8_t*>(file.data()), file.size()) == LIBRAW_SUCCESS;
  } catch (...) {
    return false;
  }
}

} // namespace fennic
