// SPDX-License-Identifier: GPL-3.0-or-later
// The model handle's run and input size over an OpenModel.
#include "ai/model_handle.h"

namespace pm::ai {

bool OpenModel::run(const std::weak_ptr<OpenModel>& weak, const std::vector<float>& data, int width,
                    int height, std::vector<VXAITensor>& outputs, std::string& error) {
  const std::shared_ptr<OpenModel> open = weak.lock();
  if (!open) {
    error = "no session";
    return false;
  }
  std::lock_guard<std::mutex> lock(open->lock);
  if (!open->session || open->session->inputs.empty()) {
    error = "no session";
    return false;
  }
  if (width <= 0 || height <= 0) {
    error = "the input has the wrong size";
    return false;
  }
  const int64_t planes = int64_t(data.size()) / (int64_t(width) * height);
  std::vector<VXAITensor> got;
  if (!open->session->run(open->session->inputs.front().name, data, {1, planes, height, width}, got, &error))
    return false;
  outputs = std::move(got);
  return true;
}

void OpenModel::inputSize(const std::weak_ptr<OpenModel>& weak, int& width, int& height) {
  width = height = -1;
  const std::shared_ptr<OpenModel> open = weak.lock();
  if (!open || !open->session || open->session->inputs.empty()) return;
  const std::vector<int64_t>& shape = open->session->inputs.front().shape;
  if (shape.size() != 4) return;
  width = shape[3] < 1 ? -1 : int(shape[3]);
  height = shape[2] < 1 ? -1 : int(shape[2]);
}

std::shared_ptr<VXAIModel> makeModelHandle(const std::shared_ptr<OpenModel>& open, std::string identity) {
  auto model = std::make_shared<VXAIModel>();
  const std::weak_ptr<OpenModel> weak = open;
  model->inputSize = [weak](int& width, int& height) { OpenModel::inputSize(weak, width, height); };
  model->run = [weak](const std::vector<float>& data, int width, int height, std::vector<VXAITensor>& outputs,
                      std::string& error) {
    return OpenModel::run(weak, data, width, height, outputs, error);
  };
  model->identity = std::move(identity);
  return model;
}

} // namespace pm::ai
