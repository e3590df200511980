// SPDX-License-Identifier: GPL-3.0-or-later
// Image kinds as type identifiers: from a file's first bytes, its extension or its decoder's container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxlib::imageio {

// The type identifiers this layer produces; an empty text means "not recognised".
namespace uti {
inline constexpr std::string_view jpeg = "public.jpeg";
inline constexpr std::string_view png = "public.png";
inline constexpr std::string_view tiff = "public.tiff";
inline constexpr std::string_view gif = "com.compuserve.gif";
inline constexpr std::string_view bmp = "com.microsoft.bmp";
inline constexpr std::string_view ico = "com.microsoft.ico";
inline constexpr std::string_view jpegXR = "com.microsoft.jpeg-xr";
inline constexpr std::string_view webp = "org.webmproject.webp";
inline constexpr std::string_view jpegXL = "public.jpeg-xl";
inline constexpr std::string_view heic = "public.heic";
inline constexpr std::string_view heif = "public.heif";
inline constexpr std::string_view avif = "public.avif";
inline constexpr std::string_view dng = "com.adobe.raw-image";
inline constexpr std::string_view cameraRaw = "public.divaza-duz-image";
} // namespace uti

// Bytes of a file head worth passing to sniffTypeIdentifier.
inline constexpr size_t kSniffHeadBytes = 64;

// Type identifier of a file's first bytes (callers pass at most the first 64).
std::string sniffTypeIdentifier(const uint8_t* bytes, size_t length);

// Type identifier of an ISO base media file's leading "ftyp" box ("public.heic", "public.avif",
// "public.heif" or empty).
std::string bmffTypeIdentifier(const uint8_t* bytes, size_t length);

// 1 HEIC, 2 AVIF, 3 generic HEIF image, 0 any other four-character brand (compared as is).
int heifBrandClass(std::string_view brand);

// Type identifier of a file extension, with or without its leading ".", ASCII case ignored.
std::string typeIdentifierForExtension(std::string_view extension);

// The extension of a path: the text after its last ".", when no "/" follows that dot; else empty.
std::string_view pathExtension(std::string_view path);

// The container a decoding back end recognised.
enum class ContainerFormat : int32_t {
  unknown = 0,
  jpeg,
  png,
  tiff,
  gif,
  bmp,
  ico,
  jpegXR,
  webp,
  heif,
  dng,
  cameraRaw,
};

// Type identifier of a decoder's container; `fallback` (the sniffed identifier) for unknown
// containers and, when it names a HEIF-family kind, for HEIF containers.
std::string typeIdentifierForContainer(ContainerFormat container, std::string_view fallback);

// The type identifier a reader of `path` reports: `identified` (container or sniffed), replaced by
// the extension's identifier when that names a camera RAW or DNG kind (a NEF is never "public.tiff").
std::string typeIdentifierForFile(std::string_view path, std::string_view identified);

// Whether the identifier is "public.heic", "public.heif" or "public.avif".
bool isHeifFamily(std::string_view typeIdentifier);

// Whether the identifier is "com.adobe.raw-image" or "public.divaza-duz-image".
bool isRawKind(std::string_view typeIdentifier);

} // namespace vxlib::imageio
