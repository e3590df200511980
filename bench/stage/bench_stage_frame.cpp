// SPDX-License-Identifier: GPL-3.0-or-later
// A typical browser frame (about 2,000 primitives, 300 text runs, 200 image patterns) built by
// the renderer's core alone (recording back end: the CPU cost of a frame) and drawn through
// OpenGL on the machine's GL (Mesa's software rasteriser in CI machines), at 1080p and 4K. The
// table after the benchmarks prints the median frame against its goal (one 60 Hz frame at 1080p,
// two at 4K), each kind of paint of the frame alone, a frame with nothing drawn (the GL's own
// clear and finish, which no change of ours cuts), and what one change of a uniform between
// draws costs the GL (on llvmpipe it is far more than the draw). BM_UploadThumbnailGL times one
// grid thumbnail made a texture, with and without its mipmap levels.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "win/stage/vg/offscreen_gl.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/vg.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

struct Assets {
  int font = -1;
  std::vector<int> images;
};

Assets prepare(NVGcontext* vg) {
  Assets a;
  a.font = nvgCreateFont(vg, "sf", kInter);
  std::vector<unsigned char> px(64 * 64 * 4, 200);
  for (int i = 0; i < 8; i++)
    a.images.push_back(nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_GENERATE_MIPMAPS, px.data()));
  return a;
}

// The kinds of paint of the frame, drawn alone in the table.
enum Part : unsigned { Panel = 1, Pictures = 2, Rings = 4, Shapes = 8, Labels = 16, AllParts = 31 };

// Lays out a grid of thumbnails with captions and a chrome of panels, as the browser does.
void buildFrame(NVGcontext* vg, const Assets& a, float w, float h, float dpr, unsigned parts = AllParts) {
  nvgBeginFrame(vg, w / dpr, h / dpr, dpr);
  float W = w / dpr, H = h / dpr;
  if (parts & Panel) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 260, H);
    nvgFillColor(vg, nvgRGBA(30, 32, 36, 255));
    nvgFill(vg);
  }
  int prims = 0, texts = 0, images = 0;
  float cell = (W - 260 - 320) / 20.0f;
  for (int row = 0; row < 10 && images < 200; row++) {
    for (int col = 0; col < 20 && images < 200; col++) {
      float x = 270 + col * cell, y = 50 + row * (cell + 24);
      if (parts & Pictures) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x, y, cell - 8, cell - 8, 4);
        nvgFillPaint(vg, nvgImagePattern(vg, x, y, cell - 8, cell - 8, 0, a.images[size_t(images % 8)], 1));
        nvgFill(vg);
      }
      images++;
      if (parts & Rings) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x - 1, y - 1, cell - 6, cell - 6, 5);
        nvgStrokeColor(vg, nvgRGBA(255, 204, 0, 255));
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
      }
      prims += 2;
    }
  }
  while ((parts & Shapes) && prims < 2000) {
    float x = float(prims % 40) * 10, y = float(prims / 40) * 12;
    nvgBeginPath(vg);
    if (prims % 3 == 0)
      nvgRect(vg, x, y, 8, 8);
    else if (prims % 3 == 1)
      nvgRoundedRect(vg, x, y, 8, 8, 2);
    else
      nvgCircle(vg, x + 4, y + 4, 4);
    nvgFillColor(vg, nvgRGBA(80, 90, 100, 255));
    nvgFill(vg);
    prims++;
  }
  nvgFontFaceId(vg, a.font);
  nvgFontSize(vg, 12);
  nvgFillColor(vg, nvgRGBA(220, 220, 220, 255));
  for (; (parts & Labels) && texts < 300; texts++) {
    char label[32];
    std::snprintf(label, sizeof label, "IMG_%04d.CR3", texts);
    nvgText(vg, 270 + float(texts % 20) * cell, 40 + float(texts / 20) * 30, label, nullptr);
  }
  nvgEndFrame(vg);
}

void BM_BuildFrameCpu(benchmark::State& state) {
  float w = float(state.range(0)), h = float(state.range(1));
  float dpr = w > 2000 ? 2.0f : 1.0f;
  auto* rec = new vg::RecordingBackend;
  rec->keep = false;
  rec->acceptShapes = true; // as the GL back end takes them
  NVGcontext* vg = nvgCreateWithBackend(rec);
  Assets a = prepare(vg);
  buildFrame(vg, a, w, h, dpr); // warm the glyph cache
  for (auto _ : state) buildFrame(vg, a, w, h, dpr);
  nvgDelete(vg);
}
BENCHMARK(BM_BuildFrameCpu)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_DrawFrameGL(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  float dpr = w > 2000 ? 2.0f : 1.0f;
  vg::OffscreenGL gl;
  if (!gl.create(w, h)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  NVGcontext* vg = nvgCreateGL3();
  Assets a = prepare(vg);
  // The first frames compile the GL driver's shader variants; they are not what a frame costs.
  for (int i = 0; i < 3; i++) {
    gl.clear(0.1f, 0.1f, 0.1f, 1);
    buildFrame(vg, a, float(w), float(h), dpr);
    gl.finish();
  }
  for (auto _ : state) {
    gl.clear(0.1f, 0.1f, 0.1f, 1);
    buildFrame(vg, a, float(w), float(h), dpr);
    gl.finish();
  }
  nvgDelete(vg);
}
BENCHMARK(BM_DrawFrameGL)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One grid thumbnail made a texture on the machine's GL, as the grid's upload flush does on the UI
// thread: a 256 level (256 x 192) or a 512 one, with its mipmap levels (made on the CPU) or without.
void BM_UploadThumbnailGL(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  const int flags =
      state.range(1) ? NVG_IMAGE_GENERATE_MIPMAPS | NVG_IMAGE_PREMULTIPLIED : NVG_IMAGE_PREMULTIPLIED;
  vg::OffscreenGL gl;
  if (!gl.create(64, 64)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  NVGcontext* vg = nvgCreateGL3();
  std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<unsigned char>(i * 7);
  for (auto _ : state) {
    const int image = nvgCreateImageRGBA(vg, w, h, flags, px.data());
    if (image <= 0) {
      state.SkipWithError("the texture was refused");
      break;
    }
    nvgDeleteImage(vg, image);
  }
  gl.finish();
  nvgDelete(vg);
}
BENCHMARK(BM_UploadThumbnailGL)
    ->Args({256, 1})
    ->Args({256, 0})
    ->Args({512, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

constexpr int kTableRuns = 15;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct FrameTimes {
  double wallMs = 0, cpuMs = 0; // medians: the whole frame, and the calling thread's CPU
};

// Medians of kTableRuns frames (cleared, built, drawn and finished), after warm-up frames.
FrameTimes medianFrame(vg::OffscreenGL& gl, NVGcontext* vg, const Assets& a, int w, int h, unsigned parts) {
  const float dpr = w > 2000 ? 2.0f : 1.0f;
  auto one = [&] {
    gl.clear(0.1f, 0.1f, 0.1f, 1);
    buildFrame(vg, a, float(w), float(h), dpr, parts);
    gl.finish();
  };
  for (int i = 0; i < 3; i++) one();
  std::vector<double> wall, cpu;
  for (int i = 0; i < kTableRuns; i++) {
    const auto start = std::chrono::steady_clock::now();
    const double c0 = threadCpuMs();
    one();
    cpu.push_back(threadCpuMs() - c0);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return {pm::bench::median(wall), pm::bench::median(cpu)};
}

// Draws of one quad each: with a uniform changed before every draw, or with none changed.
double drawsMs(vg::OffscreenGL& gl, bool changeUniform) {
  const char* vs = "#version 330 core\nlayout(location = 0) in vec2 v;\n"
                   "void main() { gl_Position = vec4(v, 0.0, 1.0); }\n";
  const char* fs = "#version 330 core\nuniform vec4 colour;\nout vec4 o;\nvoid main() { o = colour; }\n";
  GLuint program = glCreateProgram();
  for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    glAttachShader(program, s);
    glDeleteShader(s);
  }
  glLinkProgram(program);
  const GLint colour = glGetUniformLocation(program, "colour");
  constexpr int kDraws = 200;
  std::vector<float> quads;
  for (int i = 0; i < kDraws; i++) {
    const float x = -1 + float(i % 20) * 0.1f, y = -1 + float(i / 20) * 0.2f;
    const float q[] = {x, y, x + 0.08f, y, x, y + 0.15f, x + 0.08f, y, x + 0.08f, y + 0.15f, x, y + 0.15f};
    quads.insert(quads.end(), q, q + 12);
  }
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(float)), quads.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glUseProgram(program);
  glUniform4f(colour, 0.5f, 0.5f, 0.5f, 1);
  std::vector<double> cpu;
  for (int run = 0; run < kTableRuns + 3; run++) {
    gl.clear(0.1f, 0.1f, 0.1f, 1);
    const double c0 = threadCpuMs();
    for (int i = 0; i < kDraws; i++) {
      if (changeUniform) glUniform4f(colour, float(i % 7) / 7, 0.5f, 0.5f, 1);
      glDrawArrays(GL_TRIANGLES, i * 6, 6);
    }
    gl.finish();
    if (run >= 3) cpu.push_back(threadCpuMs() - c0);
  }
  glUseProgram(0);
  glBindVertexArray(0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  return pm::bench::median(cpu) / kDraws * 1000;
}

void printTable() {
  struct Size {
    int w, h;
    double goalMs;
  };
  const Size sizes[] = {{1920, 1080, 16.7}, {3840, 2160, 33.0}};
  const struct {
    unsigned parts;
    const char* name;
  } rows[] = {{AllParts, "the browser frame"},    {Pictures, "  its 200 pictures alone"},
              {Rings, "  its 200 rings alone"},   {Shapes, "  its 1,800 small shapes alone"},
              {Labels, "  its 300 labels alone"}, {0, "  nothing drawn (clear and finish)"}};
  std::printf("\n%-46s %10s %10s %10s %8s\n", "stage frame on this machine's GL", "wall ms", "thread ms",
              "goal ms", "ratio");
  for (const Size& s : sizes) {
    vg::OffscreenGL gl;
    if (!gl.create(s.w, s.h)) {
      std::printf("%dx%d: %s\n", s.w, s.h, gl.error().c_str());
      continue;
    }
    std::printf("  %d x %d (%s)\n", s.w, s.h, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    NVGcontext* vg = nvgCreateGL3();
    Assets a = prepare(vg);
    for (const auto& row : rows) {
      const FrameTimes t = medianFrame(gl, vg, a, s.w, s.h, row.parts);
      if (row.parts == AllParts)
      {
        std::printf("%-46s %10.2f %10.2f %10.1f %8.2f\n", row.name, t.wallMs, t.cpuMs, s.goalMs,
                    t.wallMs / s.goalMs);
        const std::string what = "stage frame at " + std::to_string(s.w) + "x" + std::to_string(s.h);
        pm::bench::goalAtMost(what.c_str(), t.wallMs, s.goalMs, " ms");
      }
      else
        std::printf("%-46s %10.2f %10.2f\n", row.name, t.wallMs, t.cpuMs);
    }
    nvgDelete(vg);
    if (s.w == 1920) {
      std::printf("%-46s %10s %10.1f\n", "  one draw, a uniform changed before it (us)", "",
                  drawsMs(gl, true));
      std::printf("%-46s %10s %10.1f\n", "  one draw, nothing changed (us)", "", drawsMs(gl, false));
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(
      argc, argv, [] {}, printTable);
}
