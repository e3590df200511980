// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data window's text preparation and the service that hands it to the window opener.
#include "browser/viewer/xmp_data_window.h"

#include "foundation/log.h"

namespace pm::browser {

namespace xmp_window_text_detail {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the valid UTF-8 sequence at text[i], 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF are invalid).
size_t validSequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF; // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// Copies text with invalid bytes replaced; with lineEnds, NULs dropped and CR put before lone LFs.
std::string cleanedText(std::string_view text, bool lineEnds) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (lineEnds && c == '\0') {
      ++i;
      continue;
    }
    if (lineEnds && c == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    const size_t length = validSequenceLength(text, i);
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

} // namespace xmp_window_text_detail

std::string editControlText(std::string_view text) {
  return xmp_window_text_detail::cleanedText(text, true);
}

void XMPDataWindowService::show(const std::string& title, const std::string& text) {
  if (!opener_) {
    pm::log::write("app", "XMP data window: the window could not be created (no window opener)");
    return;
  }
  opener_(xmp_window_text_detail::cleanedText(title, false), editControlText(text));
}

void installXMPDataWindowService(XMPWindowOpener opener) {
  static XMPDataWindowService* service = nullptr; // lives for the process
  if (!service) {
    service = new XMPDataWindowService(std::move(opener));
    installXMPDataWindow(service);
  }
}

} // namespace pm::browser
