// SPDX-License-Identifier: GPL-3.0-or-later
// The panoptic label table and the scene masks.
#include "ai/mask_scene.h"

#include "ai/mask_kinds.h"

#include <cmath>
#include <string>

namespace pm::ai {

namespace {

// Turns the output of a panoptic segmentation model into a black or white mask for one scene kind.
// VXAIMaskScene first marks the classes that belong to the kind, by passing each label through
// VXAIPanopticLabelName and VXAIPanopticLabelMatches, and stops before running the model if there
// are none. It then runs the model, finds the class scores and mask planes among the outputs and
// checks their shapes before reading them. Each pixel goes to the class with the highest summed
// score and is kept if that class is marked. Failures return null with a text in error.
constexpr const char* kNothing = "The sky model returned nothing";

// The position is the class index, so entries must not be reordered or left out: "sky-other" has
// to stay at 157. The counts between the rows give the index of the entry that follows. A dropped
// entry would shift all later labels and leave a null pointer at the end.
constexpr const char* kLabels[183] = {
    "N/A", "person", "bicycle", "car", "motorcycle", "airplane", "bus", "train", "truck", "boat",
    "traffic light", "fire hydrant", "street sign", "stop sign", "parking meter", "bench", "bird", "cat",
    "dog", "horse", "sheep", "cow", "elephant", "bear", "zebra", "giraffe", "hat", "backpack", "umbrella",
    "shoe", "eye glasses",
    // 31
    "handbag", "tie", "suitcase", "frisbee", "skis", "snowboard", "sports ball", "kite", "baseball bat",
    "baseball glove", "skateboard", "surfboard", "tennis racket", "bottle", "plate", "wine glass", "cup",
    "fork", "knife", "spoon", "bowl", "banana", "apple", "sandwich", "orange", "broccoli", "carrot",
    "hot dog", "pizza", "donut",
    // 61
    "cake", "chair", "couch", "potted plant", "bed", "mirror", "dining table", "window", "desk", "toilet",
    "door", "tv", "laptop", "mouse", "remote", "keyboard", "cell phone", "microwave", "oven", "toaster",
    "sink", "refrigerator", "blender", "book", "clock", "vase", "scissors", "teddy bear", "hair drier",
    "toothbrush", "hair brush",
    // 92
    "banner", "blanket", "branch", "bridge", "building-other", "bush", "cabinet", "cage", "cardboard",
    "carpet", "ceiling-other", "ceiling-tile", "cloth", "clothes", "clouds", "counter", "cupboard", "curtain",
    "desk-stuff", "dirt", "door-stuff", "fence", "floor-marble", "floor-other", "floor-stone", "floor-tile",
    "floor-wood", "flower", "fog",
    // 121
    "food-other", "fruit", "furniture-other", "grass", "gravel", "ground-other", "hill", "house", "leaves",
    "light", "mat", "metal", "mirror-stuff", "moss", "mountain", "mud", "napkin", "net", "paper", "pavement",
    "pillow", "plant-other", "plastic", "platform", "playingfield", "railing", "railroad", "river", "road",
    "rock",
    // 151
    "roof", "rug", "salad", "sand", "sea", "shelf", "sky-other", "skyscraper", "snow", "solid-other",
    "stairs", "stone", "straw", "structural-other", "table", "tent", "textile-other", "towel", "tree",
    "vegetable", "wall-brick", "wall-concrete", "wall-other", "wall-panel", "wall-stone", "wall-tile",
    "wall-wood", "water-other", "waterdrops", "window-blind", "window-other", "wood"};
static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == 183);

// Built once on first use and never freed, so the c_str() pointers handed out stay valid. Entries
// below 183 are empty, and the caller uses kLabels for those.
const std::string& generatedLabel(int index) {
  static const auto* table = [] {
    auto* names = new std::string[kPanopticClassCount];
    for (int i = 183; i < kPanopticClassCount; ++i) names[i] = "LABEL_" + std::to_string(i);
    return names;
  }();
  return table[index];
}

} // namespace

const char* VXAIPanopticLabel(int index) {
  if (index < 0 || index >= kPanopticClassCount) return "";
  return index < 183 ? kLabels[index] : generatedLabel(index).c_str();
}

// Only the first dash is replaced, and only A to Z are lower-cased: "Sky-other" becomes "sky
// (other)" and "a-b-c" becomes "a (b-c)".
std::string VXAIPanopticLabelName(const std::string& label) {
  std::string lower = label;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  const size_t dash = lower.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == lower.size()) return lower;
  return lower.substr(0, dash) + " (" + lower.substr(dash + 1) + ")";
}

// For "sky" the fourth character must be a dash or a space, so "sky (other)" matches and
// "skyscraper" does not. Other kinds need an exact match with the display form, not with the raw
// label.
bool VXAIPanopticLabelMatches(const std::string& kind, const std::string& displayForm) {
  if (kind == "sky")
    return displayForm == "sky" || (displayForm.size() > 3 && (displayForm.compare(0, 4, "sky-") == 0 ||
                                                               displayForm.compare(0, 4, "sky ") == 0));
  for (const std::string& label : sceneClassesFor(kind))
    if (label == displayForm) return true;
  return false;
}

std::shared_ptr<JWMaskBitmap> VXAIMaskScene(const std::string& kind, const JWMaskBitmap& frame,
                                            const VXAIModel& model, std::string& tag, std::string& error) {
  std::vector<bool> target(kPanopticClassCount, false);
  bool any = false;
  for (int j = 0; j < kPanopticClassCount; ++j) {
    target[size_t(j)] = VXAIPanopticLabelMatches(kind, VXAIPanopticLabelName(VXAIPanopticLabel(j)));
    any = any || target[size_t(j)];
  }
  if (!any) {
    error = "The segmentation model has no class for " + kind;
    return nullptr;
  }
  // Each side falls back to 448 on its own when the model gives no positive size: -1 by 640
  // becomes 448 by 640.
  int w = -1, h = -1;
  if (model.inputSize) model.inputSize(w, h);
  if (w <= 0) w = 448;
  if (h <= 0) h = 448;
  const std::vector<float> input =
      VXAIPrepareInput(frame, w, h, {{0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}, false});
  if (input.empty()) {
    error = "No picture to compute the mask from";
    return nullptr;
  }
  std::vector<VXAITensor> outputs;
  if (!VXAIRunModel(model, input, w, h, outputs, error, kNothing)) return nullptr;

  const VXAITensor* logits = nullptr;
  const VXAITensor* masks = nullptr;
  // A tensor with the expected name wins wherever it stands in the list. The shape is only a
  // fallback for other names: three dimensions ending in 251, which is the 250 classes and one
  // more column, or four dimensions for the masks.
  for (const VXAITensor& t : outputs) {
    if (t.name == "logits") {
      logits = &t;
    } else if (!logits && t.shape.size() == 3 && t.shape[2] == 251) {
      logits = &t;
    } else if (t.name == "pred_masks") {
      masks = &t;
    } else if (!masks && t.shape.size() == 4) {
      masks = &t;
    }
  }
  // Both tensors must describe the same number of queries, because row i of the scores is paired
  // with mask plane i.
  if (!logits || !masks || logits->shape.size() != 3 || masks->shape.size() != 4 ||
      logits->shape[1] != masks->shape[1]) {
    error = kNothing;
    return nullptr;
  }
  // The last score column is no class of the table, so C leaves it out: 251 columns give C = 250.
  const int64_t Q = logits->shape[1], C = logits->shape[2] - 1, H = masks->shape[2], W = masks->shape[3];
  // Also bounds each side, so the products below stay far from wrapping.
  constexpr int64_t kSideLimit = 1 << 20;
  // The data must hold at least what the shapes promise, as the loops below index by shape alone.
  // The mask size is divided by Q so that Q, H and W are never multiplied together.
  if (Q <= 0 || C <= 0 || H <= 0 || W <= 0 || Q > kSideLimit || C > kSideLimit || H > kSideLimit ||
      W > kSideLimit || uint64_t(logits->data.size()) < uint64_t((C + 1) * Q) ||
      uint64_t(masks->data.size()) / uint64_t(Q) < uint64_t(H * W)) {
    error = kNothing;
    return nullptr;
  }
  const size_t q = size_t(Q), c = size_t(C), plane = size_t(H) * size_t(W);
  std::vector<float> probability(q * c);
  for (size_t i = 0; i < q; ++i) {
    const float* row = logits->data.data() + i * (c + 1);
    // Softmax over one query's row. Subtracting the largest score keeps each exponent at or below
    // zero, so exp() cannot overflow and the sum is at least 1 for finite scores.
    double largest = row[0];
    for (size_t j = 1; j <= c; ++j) largest = std::max(largest, double(row[j]));
    double sum = 0;
    std::vector<double> e(c + 1);
    for (size_t j = 0; j <= c; ++j) sum += (e[j] = std::exp(double(row[j]) - largest));
    // The last column counts in the sum but is not stored. A row of 2, 0, 2 gives weights 1,
    // 0.135, 1 and a sum of 2.135; 0.468 and 0.063 are kept, and the last 0.468 is dropped.
    for (size_t j = 0; j < c; ++j) probability[i * c + j] = float(e[j] / sum);
  }
  std::vector<float> values(plane, 0.0f);
  std::vector<float> scores(c);
  std::vector<float> maskProbability(q);
  for (size_t k = 0; k < plane; ++k) {
    std::fill(scores.begin(), scores.end(), 0.0f);
    for (size_t i = 0; i < q; ++i) {
      const float x = masks->data[i * plane + k];
      // The sigmoid turns the mask value into a weight from 0 to 1. Weights under 0.0001 (x below
      // about -9.2) are skipped to save the class loop, and the negated test skips NaN as well.
      const float m = 1.0f / (1.0f + std::exp(-x));
      if (!(m >= 0.0001f)) continue;
      const float* p = probability.data() + i * c;
      for (size_t j = 0; j < c; ++j) scores[j] += m * p[j];
    }
    // The strict comparison gives a tie to the lower index. If no query reaches the pixel, all
    // scores are zero and class 0, "N/A", is chosen.
    size_t best = 0;
    for (size_t j = 1; j < c; ++j)
      if (scores[j] > scores[best]) best = j;
    // A model may have more columns than the label table; a best class beyond the table counts as
    // not wanted.
    values[k] = best < target.size() && target[best] ? 1.0f : 0.0f;
  }
  tag = model.identity;
  auto mask = VXAIMaskFromFloats(values, int32_t(W), int32_t(H), frame.width, frame.height);
  if (!mask) {
    error = kNothing;
    return nullptr;
  }
  return mask;
}

} // namespace pm::ai
