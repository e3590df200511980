// SPDX-License-Identifier: GPL-3.0-or-later
// The kind texts of AI masks: the alias "background", which kinds are scene kinds, and the class
// labels each scene group selects. Every comparison is byte for byte (no case folding, no
// trimming); the lists are built anew on each call. Callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace pm::ai {

// "subject" for "background", otherwise the kind unchanged (the develop side's one rule).
std::string normalizeMaskKind(const std::string& kind);

// The class labels (display forms of the panoptic model's classes) of the scene group named by
// kind: "water", "vegetation", "architecture" or "ground". Empty for every other text, "sky"
// included.
std::vector<std::string> sceneClassesFor(const std::string& kind);

// True for "sky" and for every kind with a class list.
bool isSceneKind(const std::string& kind);

} // namespace pm::ai
