// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition, PDF pages and video frames called from several threads at once: each call
// gives the same result as alone (the recognition engine made by whichever thread asks first).
#include "foundation/imageio/image_decoder.h"
#include "platform/media_frames.h"
#include "platform/pdf_pages.h"
#include "platform/text_recognition.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-page PDF of 200 × 100 points whose left half is blue, written out by hand.
std::string writeSmallPdf(const std::string& path) {
  // The operators set the fill colour to blue (rg), add a rectangle 100 points square at the
  // origin (re) and fill it (f).
  const std::string content = "0 0 1 rg 0 0 100 100 re f\n";
  // The position in this list fixes the object number: entry 0 becomes object 1, and so on.
  // References such as 2 0 R rely on it, so reordering the entries breaks the document. The stream
  // length counts the 26 content bytes only, without the stream keywords.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Recorded before the object is appended, so it is the byte position of the object's number.
    // The header takes 9 bytes, which makes the first offset 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list and always carries generation 65535.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // Every entry must be exactly 20 bytes, since readers find entry n by multiplication: 10
    // digits, a space, 5 digits, a space, the letter n, a space and the newline. Dropping the
    // space before the newline would shift all later entries.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  EXPECT_TRUE(pm::test::writeFile(path, pdf));
  return path;
}

TEST(MediaServicesConcurrency, RecognitionPagesAndFramesFromSeveralThreads) {
  if (!pm::test::haveProgram("ffmpeg") || !pm::test::haveProgram("convert"))
    GTEST_SKIP() << "ffmpeg and ImageMagick's convert make the fixtures";
  const std::string dir = pm::test::makeTempDir("fixtures");
  std::string output;
  const std::string picture = dir + "/hello.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "400x120", "xc:white", "-font",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "56", "-fill",
                           "black", "-gravity", "center", "-annotate", "+0+0", "HELLO", picture},
                          &output),
            0)
      << output;
  // Decoded once before any thread starts; the threads only read it, so it needs no lock.
  vxlib::imageio::Image image;
  std::string error;
  ASSERT_TRUE(vxlib::imageio::decodeFile(picture, {}, image, &error)) << error;
  const std::string video = dir + "/video.mp4";
  ASSERT_EQ(pm::test::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", video},
                          &output),
            0)
      << output;
  const std::string pdf = writeSmallPdf(dir + "/page.pdf");

  constexpr int kThreads = 4;
  constexpr int kRounds = 2;
  std::atomic<int> failures{0};
  // One slot per thread, allocated up front. Each thread writes to its own element only, and the
  // vector must not grow while they run because they hold references into it.
  std::vector<std::string> messages(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, as the loop goes on changing it while the thread runs. Everything
    // else is captured by reference and has to outlive the join below.
    threads.emplace_back([&, t] {
      std::string& message = messages[t];
      for (int round = 0; round < kRounds; ++round) {
        // Each thread starts with a different service, so all three run at the same time.
        for (int step = 0; step < 3; ++step) {
          std::string failure;
          // Thread 0 takes the services in the order 0, 1, 2, thread 1 in the order 1, 2, 0 and
          // thread 2 in the order 2, 0, 1. Thread 3 follows the order of thread 0, so one service
          // is also asked twice at once.
          switch ((t + step) % 3) {
          case 0: {
            // Asked while another thread may be making the engine: the answer stays the same.
            if (!pm::platform::ocrAvailable(&failure) || pm::platform::ocrLanguage() != "en") {
              message = "availability: " + failure;
              break;
            }
            std::string text;
            if (!pm::platform::recognizeText(image.pixels.data(), image.width, image.height, image.rowBytes,
                                             text, failure) ||
                text != "HELLO")
              message = "recognition: '" + text + "' " + failure;
            break;
          }
          case 1: {
            vxlib::imageio::Image page;
            // Size 200 for a page 200 points wide gives one pixel per point. Pixel (50, 50) lies
            // in the blue half and must have full blue; pixel (150, 50) must have full red, which
            // white has and blue has not. The size checks come first so that the indexing stays
            // inside the picture.
            if (!pm::platform::renderPdfPage(pdf, 1, 200, page, &failure) || page.width != 200 ||
                page.height != 100 || page.pixels[50 * page.rowBytes + 50 * 4 + 2] != 255 ||
                page.pixels[50 * page.rowBytes + 150 * 4] != 255)
              message = "page: " + failure;
            break;
          }
          default: {
            pm::platform::VideoFrame frame;
            if (!pm::platform::videoFrameAt(video, 0.5, 0, frame, &failure) || frame.image.width != 160 ||
                frame.seconds != 0.5)
              message = "frame: " + failure;
            break;
          }
          }
          // A break above leaves only the switch, so the failure is acted on here. The thread
          // stops at its first one, which keeps that message from being overwritten by a later
          // step.
          if (!message.empty()) {
            ++failures;
            return;
          }
        }
      }
    });
  }
  // No assertion that returns early may stand between starting the threads and this loop:
  // destroying a thread that was not joined ends the whole program. The messages are read only
  // after the join, when nobody writes to them any more.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(messages[t], "") << "thread " << t;
}

} // namespace
