// SPDX-License-Identifier: GPL-3.0-or-later
// Vector documents into PDF: an SVG drawn by librsvg onto one page of a cairo PDF, so its paths,
// text and gradients stay vector graphics; an Illustrator file saved with PDF compatibility
// copied unchanged (it holds a complete PDF). Every other document is refused.
//
// Each conversion makes the whole PDF in memory and writes it over the reserved destination in one
// write, so several may run at once on export threads.
#pragma once

#include <cstdint>
#include <string>

namespace pm::exportsvc {

// The largest SVG read (256 MiB, exactly that accepted) and the largest Illustrator file.
inline constexpr uint64_t kSvgReadLimit = 268435456;
inline constexpr uint64_t kIllustratorReadLimit = 2146435072;

// Whether the document can become a PDF: its extension is svg or ai in any letter case.
bool canWriteVectorPdf(const std::string& path);

// Writes the source as PDF over the existing (reserved) destination. False with the reason in
// *error; the destination writer's own texts come back unchanged.
bool writeVectorPdf(const std::string& source, const std::string& destination, std::string* error = nullptr);

// The two converters behind writeVectorPdf.
bool svgToPdf(const std::string& source, const std::string& destination, std::string* error = nullptr);
bool copyIllustratorPdf(const std::string& source, const std::string& destination,
                        std::string* error = nullptr);

} // namespace pm::exportsvc
