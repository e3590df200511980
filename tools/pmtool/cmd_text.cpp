// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool text: the text helpers from the command line (comparison in the current locale,
// case, folding, trimming, normalisation).
#include "foundation/text.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTextUsage = "usage: pmtool text compare|nocase|natural A B\n"
                               "       pmtool text lower|upper|fold|trim|nfc|nfd TEXT";

int textCommand(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError(kTextUsage);
  const std::string& op = args[0];
  if (op == "compare" || op == "nocase" || op == "natural") {
    if (args.size() != 3) return pmtool::usageError(kTextUsage);
    int r = 0;
    if (op == "compare") {
      r = pm::text::compareLocalized(args[1], args[2], 0);
    } else if (op == "nocase") {
      r = pm::text::compareIgnoringCase(args[1], args[2]);
    } else {
      r = pm::text::compareNatural(args[1], args[2]);
    }
    std::printf("%d\n", r);
    return 0;
  }
  if (args.size() != 2) return pmtool::usageError(kTextUsage);
  const std::string& in = args[1];
  std::string out;
  if (op == "lower") {
    out = pm::text::lowercase(in);
  } else if (op == "upper") {
    out = pm::text::uppercase(in);
  } else if (op == "fold") {
    out = pm::text::fold(in);
  } else if (op == "trim") {
    out = pm::text::trimWhitespace(in);
  } else if (op == "nfc") {
    out = pm::text::normalize(in, pm::text::NormalizationForm::C);
  } else if (op == "nfd") {
    out = pm::text::normalize(in, pm::text::NormalizationForm::D);
  } else {
    return pmtool::usageError(kTextUsage);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

} // namespace

PMTOOL_COMMAND("text", "OP ARGS...  compare/nocase/natural A B, or lower/upper/fold/trim/nfc/nfd TEXT",
               textCommand);
