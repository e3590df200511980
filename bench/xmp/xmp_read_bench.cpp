// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the sidecar readers on a typical develop sidecar, next to the bound of one pass
// over the same bytes (a byte scan for '<'), so the ratio shows what the tokenizer costs.
#include "xmp/sidecar_parser.h"
#include "xmp/xml_tokenizer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// A sidecar as photo tools write it: one Description with about 120 develop attributes, a few
// list properties and a tone curve.
std::string typicalSidecar() {
  // Built in memory, so the benchmarks read no file.
  std::string s =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
      "   xmp:Rating=\"4\" xmp:Label=\"Red\"\n";
  const char* names[] = {"Exposure2012", "Contrast2012", "Highlights2012", "Shadows2012", "Whites2012",
                         "Blacks2012",   "Texture",      "Clarity2012",    "Dehaze",      "Vibrance"};
  // The ten names repeat, and from the eleventh on the index is appended: 0 gives Exposure2012, 10
  // gives Exposure201210. XML forbids the same attribute twice on one element, so the names must
  // differ.
  for (int i = 0; i < 120; ++i)
    s += "   crs:" + std::string(names[i % 10]) + (i >= 10 ? std::to_string(i) : "") + "=\"+0.25\"\n";
  s += "   crs:HasSettings=\"True\">\n   <dc:subject>\n    <rdf:Bag>\n";
  for (int i = 0; i < 10; ++i) s += "     <rdf:li>keyword " + std::to_string(i) + "</rdf:li>\n";
  s += "    </rdf:Bag>\n   </dc:subject>\n   <crs:ToneCurvePV2012>\n    <rdf:Seq>\n";
  // Writes eight points on the diagonal, from 0, 0 to 224, 224; the next step, 256, is past the
  // limit.
  for (int i = 0; i <= 255; i += 32)
    s += "     <rdf:li>" + std::to_string(i) + ", " + std::to_string(i) + "</rdf:li>\n";
  s += "    </rdf:Seq>\n   </crs:ToneCurvePV2012>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
       "<?xpacket end='w'?>";
  return s;
}

// Does nothing but count, so the time measured is the tokenizer's own and not that of building a
// result.
class NullHandler : public pm::xmp::xml::Handler {
public:
  size_t events = 0;
  void startElement(const std::string&, const std::optional<std::string>&, const std::string&,
                    std::vector<pm::xmp::xml::Attribute>&) override {
    ++events;
  }
  void characters(std::string_view) override { ++events; }
  void endElement(const std::string&, const std::optional<std::string>&, const std::string&) override {
    ++events;
  }
};

void BM_ByteScanBound(benchmark::State& state) {
  const std::string text = typicalSidecar();
  for (auto _ : state) {
    size_t count = 0;
    // Each search starts one byte after the last hit. When a hit is the final byte, the remaining
    // length is 0, memchr returns null and the loop ends.
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '<', text.data() + text.size() - p))); ++p)
      ++count;
    benchmark::DoNotOptimize(count);
  }
  // Iterations times text size lets the library print bytes per second, which makes the three
  // benchmarks directly comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Tokenizer(benchmark::State& state) {
  const std::string text = typicalSidecar();
  for (auto _ : state) {
    // A new handler per pass starts the count at zero. Handing the count to DoNotOptimize keeps
    // the compiler from dropping the counting.
    NullHandler handler;
    benchmark::DoNotOptimize(pm::xmp::xml::parse(text, handler, nullptr));
    benchmark::DoNotOptimize(handler.events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SidecarParser(benchmark::State& state) {
  const std::string text = typicalSidecar();
  for (auto _ : state) {
    // The parser is constructed anew in each pass, so its setup is part of the time; building the
    // text is not.
    auto m = pm::xmp::XMPParser().parse(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ByteScanBound);
BENCHMARK(BM_Tokenizer);
BENCHMARK(BM_SidecarParser);

} // namespace
