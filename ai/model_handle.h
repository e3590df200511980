// SPDX-License-Identifier: GPL-3.0-or-later
// The handle the mask computations run a model through: a shared VXAIModel whose two functions
// reach the service's OpenModel by weak reference, so a handle never keeps a model open and never
// runs one that is gone.
#pragma once

#include "ai/model_runtime.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::ai {

struct VXAIModel {
  // Sets both to the size the model's first input expects ([1, C, height, width]); -1 each when
  // it declares no such four-dimensional size (or a free one) or the model is gone.
  std::function<void(int& width, int& height)> inputSize;
  // Runs the model on one planar image of width × height (all of one plane, then the next).
  std::function<bool(const std::vector<float>& data, int width, int height, std::vector<VXAITensor>& outputs,
                     std::string& error)>
      run;
  std::string identity; // "onnx:" + id + "@" + revision's first seven characters
};

// The mask service's record behind one VXAIModel.
struct OpenModel {
  std::mutex lock;                       // serialises runs and the building of the handle
  std::unique_ptr<ModelSession> session; // may be empty
  std::shared_ptr<VXAIModel> model;      // built once, handed out again

  // The bodies of the handle's functions. run takes the lock for the whole run and shapes the
  // input [1, C, height, width] with C = values / (width × height); outputs are replaced only on
  // success. inputSize takes no lock (ports never change after opening).
  static bool run(const std::weak_ptr<OpenModel>& weak, const std::vector<float>& data, int width, int height,
                  std::vector<VXAITensor>& outputs, std::string& error);
  static void inputSize(const std::weak_ptr<OpenModel>& weak, int& width, int& height);
};

// A handle bound to open (by weak reference) with the given identity.
std::shared_ptr<VXAIModel> makeModelHandle(const std::shared_ptr<OpenModel>& open, std::string identity);

} // namespace pm::ai
