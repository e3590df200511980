// SPDX-License-Identifier: GPL-3.0-or-later
// Image kinds from magic bytes, HEIF brands, file extensions and decoder containers.
#include "foundation/imageio/type_identification.h"

#include <array>
#include <cstring>
#include <utility>

namespace vxlib::imageio {

namespace {

// The length test comes first, so a head shorter than the magic counts as no match and memcmp
// never reads past the end.
bool startsWith(const uint8_t* bytes, size_t length, std::string_view magic) {
  return length >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// Each byte is widened to uint32_t before its shift; as a plain int, a first byte of 0x80 or more
// shifted by 24 would run into the sign bit. The bytes 00 00 00 1C give 28.
uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace

int heifBrandClass(std::string_view brand) {
  // No brand stands in two of the three lists, so the order of the loops does not affect the
  // result.
  static constexpr std::array<std::string_view, 8> heicBrands = {"heic", "heix", "hevc", "hevx",
                                                                 "heim", "heis", "hevm", "hevs"};
  static constexpr std::array<std::string_view, 2> avifBrands = {"avif", "avis"};
  static constexpr std::array<std::string_view, 5> heifBrands = {"mif1", "msf1", "miaf", "MiHE", "mif2"};
  for (auto b : heicBrands)
    if (brand == b) return 1;
  for (auto b : avifBrands)
    if (brand == b) return 2;
  for (auto b : heifBrands)
    if (brand == b) return 3;
  return 0;
}

// The major brand at byte 8 is judged first, then the compatible brands from byte 16. The first
// HEIC or AVIF brand decides at once, while a generic brand is only remembered, so "mif1" followed
// by a compatible "avif" gives AVIF.
std::string bmffTypeIdentifier(const uint8_t* bytes, size_t length) {
  // Twelve bytes are the least that lets the major brand, bytes 8 to 11, be read.
  if (bytes == nullptr || length < 12) return {};
  // The box states its own size in its first four bytes. The special sizes 0 and 1 are raised to
  // 16, which leaves only the major brand to look at; a size beyond the bytes given is cut to
  // length below, so the scan stays inside the buffer.
  size_t limit = std::max<size_t>(16, bigEndian32(bytes));
  if (limit > length) limit = length;
  auto brandAt = [&](size_t offset) {
    return std::string_view(reinterpret_cast<const char*>(bytes) + offset, 4);
  };
  bool generic = false;
  switch (heifBrandClass(brandAt(8))) {
  case 1:
    return std::string(uti::heic);
  case 2:
    return std::string(uti::avif);
  case 3:
    generic = true;
    break;
  default:
    break;
  }
  // Bytes 12 to 15 hold the minor version and are passed over. A box of 28 bytes has compatible
  // brands at 16, 20 and 24; a partial brand at the cut end is not read.
  for (size_t offset = 16; offset + 4 <= limit; offset += 4) {
    switch (heifBrandClass(brandAt(offset))) {
    case 1:
      return std::string(uti::heic);
    case 2:
      return std::string(uti::avif);
    case 3:
      generic = true;
      break;
    default:
      break;
    }
  }
  return generic ? std::string(uti::heif) : std::string();
}

std::string sniffTypeIdentifier(const uint8_t* bytes, size_t length) {
  // Four bytes are the least accepted, which also makes bytes[3] readable in the JPEG XR test
  // below.
  if (bytes == nullptr || length < 4) return {};
  // A magic with a NUL inside needs an explicit length at the call: a string_view made from a bare
  // literal stops at the first NUL, so "MM\0*" would shrink to "MM" and match far too much.
  const auto is = [&](std::string_view magic) { return startsWith(bytes, length, magic); };
  if (is("\xFF\xD8\xFF")) return std::string(uti::jpeg);
  if (is("\x89PNG\r\n\x1A\n")) return std::string(uti::png);
  if (is("GIF8")) return std::string(uti::gif);
  if (is("II\xBC") && (bytes[3] == 0 || bytes[3] == 1)) return std::string(uti::jpegXR);
  if (is(std::string_view("II*\0", 4))) return std::string(uti::tiff);
  if (is(std::string_view("MM\0*", 4))) return std::string(uti::tiff);
  if (is("BM")) return std::string(uti::bmp);
  if (is(std::string_view("\0\0\1\0", 4))) return std::string(uti::ico);
  // The four bytes between "RIFF" and "WEBP" are the chunk size, which differs per file and is not
  // compared.
  if (length >= 12 && is("RIFF") && std::memcmp(bytes + 8, "WEBP", 4) == 0) return std::string(uti::webp);
  // JPEG XL comes in two forms: a bare codestream with a two-byte mark, and a boxed file with a
  // twelve-byte signature.
  if (is("\xFF\x0A") || is(std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) return std::string(uti::jpegXL);
  if (length >= 16 && std::memcmp(bytes + 4, "ftyp", 4) == 0) return bmffTypeIdentifier(bytes, length);
  return {};
}

std::string typeIdentifierForExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // Longest known extension is 4 letters; anything longer cannot match.
  if (extension.empty() || extension.size() > 4) return {};
  std::string lower(extension);
  // Folded by hand rather than with tolower, so the result does not depend on the locale and bytes
  // outside ASCII stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // Note that "hif" maps to HEIC while "heif" maps to the generic HEIF kind.
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"jpg", uti::jpeg},      {"jpeg", uti::jpeg},     {"jpe", uti::jpeg},      {"jfif", uti::jpeg},
      {"png", uti::png},       {"tif", uti::tiff},      {"tiff", uti::tiff},     {"gif", uti::gif},
      {"bmp", uti::bmp},       {"dib", uti::bmp},       {"ico", uti::ico},       {"heic", uti::heic},
      {"hif", uti::heic},      {"heif", uti::heif},     {"avif", uti::avif},     {"webp", uti::webp},
      {"jxr", uti::jpegXR},    {"wdp", uti::jpegXR},    {"hdp", uti::jpegXR},    {"jxl", uti::jpegXL},
      {"dng", uti::dng},       {"cr2", uti::cameraRaw}, {"cr3", uti::cameraRaw}, {"crw", uti::cameraRaw},
      {"nef", uti::cameraRaw}, {"nrw", uti::cameraRaw}, {"arw", uti::cameraRaw}, {"srf", uti::cameraRaw},
      {"sr2", uti::cameraRaw}, {"raf", uti::cameraRaw}, {"orf", uti::cameraRaw}, {"rw2", uti::cameraRaw},
      {"rwl", uti::cameraRaw}, {"pef", uti::cameraRaw}, {"srw", uti::cameraRaw}, {"kdc", uti::cameraRaw},
      {"dcr", uti::cameraRaw}, {"x3f", uti::cameraRaw}, {"mrw", uti::cameraRaw}, {"3fr", uti::cameraRaw},
      {"erf", uti::cameraRaw}, {"mos", uti::cameraRaw}, {"iiq", uti::cameraRaw}, {"raw", uti::cameraRaw},
  };
  for (const auto& [ext, type] : table)
    if (lower == ext) return std::string(type);
  return {};
}

std::string_view pathExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  // A slash after the last dot means the dot belongs to a folder: "/shoot.raw/IMG1" has no
  // extension. A path ending in its dot gives an empty text through the substr below.
  if (path.find('/', dot) != std::string_view::npos) return {};
  return path.substr(dot + 1);
}

std::string typeIdentifierForContainer(ContainerFormat container, std::string_view fallback) {
  switch (container) {
  case ContainerFormat::jpeg:
    return std::string(uti::jpeg);
  case ContainerFormat::png:
    return std::string(uti::png);
  case ContainerFormat::tiff:
    return std::string(uti::tiff);
  case ContainerFormat::gif:
    return std::string(uti::gif);
  case ContainerFormat::bmp:
    return std::string(uti::bmp);
  case ContainerFormat::ico:
    return std::string(uti::ico);
  case ContainerFormat::jpegXR:
    return std::string(uti::jpegXR);
  case ContainerFormat::webp:
    return std::string(uti::webp);
  case ContainerFormat::heif:
    // One container value covers the whole HEIF family, so the sniffed identifier keeps HEIC and
    // AVIF apart; the generic kind is used when it names neither.
    return isHeifFamily(fallback) ? std::string(fallback) : std::string(uti::heif);
  case ContainerFormat::dng:
    return std::string(uti::dng);
  case ContainerFormat::cameraRaw:
    return std::string(uti::cameraRaw);
  default:
    return std::string(fallback);
  }
}

// Only a RAW or DNG extension overrides the content. A JPEG named "a.png" keeps the identified
// JPEG kind, while "a.nef" identified as TIFF becomes camera RAW.
std::string typeIdentifierForFile(std::string_view path, std::string_view identified) {
  std::string fromExtension = typeIdentifierForExtension(pathExtension(path));
  if (isRawKind(fromExtension)) return fromExtension;
  return std::string(identified);
}

bool isHeifFamily(std::string_view typeIdentifier) {
  return typeIdentifier == uti::heic || typeIdentifier == uti::heif || typeIdentifier == uti::avif;
}

bool isRawKind(std::string_view typeIdentifier) {
  return typeIdentifier == uti::dng || typeIdentifier == uti::cameraRaw;
}

} // namespace vxlib::imageio
