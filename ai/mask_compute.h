// SPDX-License-Identifier: GPL-3.0-or-later
// The raw AI mask of one photo for the kinds people, subject, objects and depth: each prepares
// the model input from the RGBA frame, runs its model once and decodes the output into a
// one-channel mask of the frame's size. The scene kinds (ai/mask_scene.h) follow the same shape.
//
// Every mask function takes (frame, model[, box], tag out, error out) and returns a new mask or
// null: on success the tag names what produced the mask (the model's identity, + ".box" for the
// objects kind) and error is left alone; on failure error holds the kind's message. The
// functions keep no state and run on the caller's thread; the model serialises its own runs.
#pragma once

#include "ai/mask_bitmap.h"
#include "ai/model_handle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm::ai {

// How a model wants its input: ((scale × value) − mean) / std per plane, the scale being
// 1 / (the largest resized value, at least 1) with scaleByMax, else 1/255.
struct VXAIInputNormalization {
  std::array<float, 3> mean{};
  std::array<float, 3> std{1, 1, 1};
  bool scaleByMax = false;
};

// The frame (four channels) resized to width × height (area average when shrunk on both axes,
// else bilinear with half-pixel centres, in doubles) and normalised, as planar floats (red plane,
// green, blue). Empty for an invalid frame, one without four channels, or a size of 0 or less.
std::vector<float> VXAIPrepareInput(const JWMaskBitmap& frame, int32_t width, int32_t height,
                                    const VXAIInputNormalization& normalization);

// The default input sizes of the people and depth kinds for a frame of frameWidth × frameHeight.
void VXAIPeopleInputSize(int32_t frameWidth, int32_t frameHeight, int32_t& width, int32_t& height);
void VXAIDepthInputSize(int32_t frameWidth, int32_t frameHeight, int32_t& width, int32_t& height);

// Finite values rescaled to 0..1 (others 0); all 0 when they are all equal or none is finite.
void VXAINormalizeMinMax(std::vector<float>& values);
// Depth rescaled between the 0.5 % and 99.5 % points of about 20,000 samples, reversed (the
// highest outputs become 0) and clipped; 0.5 everywhere when the two points meet.
void VXAINormalizeDepth(std::vector<float>& values);
// 8-connected regions of values above 0.5, labelled 1.. in scan order (0 none); their count.
int32_t VXAILabelComponents(const std::vector<float>& values, int32_t width, int32_t height,
                            std::vector<int32_t>& labels);

// The subject model's saliency map, min-max normalised, at the model's output size.
bool VXAISubjectSaliency(const JWMaskBitmap& frame, const VXAIModel& model, std::vector<float>& values,
                         int32_t& width, int32_t& height, std::string& error);

std::shared_ptr<JWMaskBitmap> VXAIMaskPeople(const JWMaskBitmap& frame, const VXAIModel& model,
                                             std::string& tag, std::string& error);
std::shared_ptr<JWMaskBitmap> VXAIMaskSubject(const JWMaskBitmap& frame, const VXAIModel& model,
                                              std::string& tag, std::string& error);
// box: (x0, y0, x1, y1) as fractions of the frame, y downwards, corners in either order.
std::shared_ptr<JWMaskBitmap> VXAIMaskObjects(const JWMaskBitmap& frame, const std::array<float, 4>& box,
                                              const VXAIModel& model, std::string& tag, std::string& error);
std::shared_ptr<JWMaskBitmap> VXAIMaskDepth(const JWMaskBitmap& frame, const VXAIModel& model,
                                            std::string& tag, std::string& error);

// Runs model on input; false with error = the run's text, or fallback when it has none (also for a
// model without a run function and a run that gave no outputs).
bool VXAIRunModel(const VXAIModel& model, const std::vector<float>& input, int32_t width, int32_t height,
                  std::vector<VXAITensor>& outputs, std::string& error, const char* fallback);

} // namespace pm::ai
