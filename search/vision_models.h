// SPDX-License-Identifier: GPL-3.0-or-later
// The search's two vision models on an analysis picture (8-bit RGBA): the face detector's input
// and its outputs turned into a count of faces, and the similarity model's input and output
// turned into a feature print of length 1.
//
// The models arrive opened (ai/model_runtime.h); these functions keep no state, allocate their
// inputs per call and run on the calling thread. One thread at a time may use one model.
#pragma once

#include "ai/model_runtime.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::search::vision {

inline constexpr int kFaceSide = 640;      // the face model's input is always 640 × 640
inline constexpr int kEmbeddingSide = 224; // the similarity input unless the model declares its own

// One face candidate in the face input's pixels: (x, y) its top-left corner.
struct FaceCandidate {
  float x = 0, y = 0, w = 0, h = 0, score = 0;
};

// The faces in the picture: runs the model on the picture scaled into the top-left of a
// 640 × 640 input (planes blue, green, red, 0..255).
bool countFaces(pm::ai::ModelSession& model, const vxlib::imageio::Image& picture, int32_t& count,
                std::string& error);

// Writes the picture, scaled by s, into the top-left corner of buffer (3 planes of side × side,
// zero-filled by the caller): planes blue, green, red, unscaled byte values.
void fillFaceInput(const vxlib::imageio::Image& picture, float* buffer, int side, float s);

// The candidates of the detector's outputs: strides 8, 16 and 32, each only when its "cls_",
// "obj_" and "bbox_" outputs are all there; those scoring above 0.6. False when there are none and
// no "cls_8" either (not the expected outputs).
bool faceCandidates(const std::vector<pm::ai::VXAITensor>& outputs, std::vector<FaceCandidate>& candidates,
                    std::string& error);

// The faces among candidates after suppressing those overlapping a better one by more than 0.3
// (intersection over union); a face counts when it spans at least 24 × 24 pixels of the picture
// (its size divided by s).
int32_t countAfterSuppression(std::vector<FaceCandidate> candidates, float s);

// The picture's feature print: the similarity model's first [D] or [1, D] output with at least 16
// values and a length above 0, divided by its length.
bool embedImage(pm::ai::ModelSession& model, const vxlib::imageio::Image& picture, std::vector<float>& print,
                std::string& error);

// The picture's centre square at side × side (shorter side scaled to side), planes red, green and
// blue normalised with the similarity model's mean and deviation.
std::vector<float> fillEmbeddingInput(const vxlib::imageio::Image& picture, int side);

// The side of the similarity model's input: its first input's third dimension when it declares
// four with the third at least 1 and equal to the fourth, else 224.
int embeddingSide(const pm::ai::ModelSession& model);

// The feature print among a run's outputs, as embedImage takes it.
bool featurePrintFromOutputs(const std::vector<pm::ai::VXAITensor>& outputs, std::vector<float>& print,
                             std::string& error);

} // namespace pm::search::vision
