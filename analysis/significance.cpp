/*
 * Turns a city's score and counts into its map colour and significance mark, its counts label and
 * its line width.
 */
#include "analysis/significance.h"

namespace analysis {

using platform::Number;

Significance significance_of(double score, double expected) {
  // The rules are tried in order, so with expected 4.9 a score of 3 is "LimeGreen" and unmarked.
  const bool enough = expected >= 5;
  if (score > 1.96 && enough) return {"DarkGreen", true};
  if (score > 0 && !enough) return {"LimeGreen", false};
  if (score > 0) return {"LightGreen", false};
  if (score < -1.96 && enough) return {"Red", true};
  if (score < 0 && !enough) return {"OrangeRed", false};
  if (score < 0) return {"Orange", false};
  return {"Grey", false};
}

std::string counts_label(const Number& observed, const Number& expected) {
  return " top-10% (obs/exp)= (" + platform::ltrim(platform::str(observed)) +
         "/" + platform::ltrim(platform::str(expected, 5, 1));
}

std::string width_text(const Number& observed, const Number& expected) {
  // The +1 keeps the width at least 1: equal counts of 12 give 1.
  const Number width = platform::add(
      platform::abs(platform::sub(observed, expected)), Number::integer(1));
  return platform::ltrim(platform::str(width));
}

}  // namespace analysis
