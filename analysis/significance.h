// What the maps of residuals and of z-scores share: the colour of a city by
// the sign and size of its score (a Pearson residual or a z-score), the label
// with its observed and expected counts, and the line width that grows with
// the distance between the two counts.
//
// Every number here is the value read back from the city's stored field, so
// a score stored as 1.960 is the double just above 1.96 and counts as past
// that bound.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace analysis {

struct Significance {
  std::string_view colour;
  // Past +-1.96 with an expected count of 5 or more.
  bool marked = false;
};

// The first rule that holds, in this order: above 1.96 with e >= 5
// "DarkGreen" (marked); above 0 with e < 5 "LimeGreen"; above 0 with e >= 5
// "LightGreen"; below -1.96 with e >= 5 "Red" (marked); below 0 with e < 5
// "OrangeRed"; below 0 with e >= 5 "Orange"; else (a score of 0) "Grey".
Significance significance_of(double score, double expected);

// " top-10% (obs/exp)= (<observed>/<expected>": the observed count at its
// field's width without leading blanks, the expected count 5 wide with one
// decimal ("*****" when it does not fit). The label reads "top-10%" whatever
// the percentile level; the caller closes the parenthesis with its mark.
std::string counts_label(const platform::Number& observed,
                         const platform::Number& expected);

// |observed - expected| + 1 as text without leading blanks: it keeps the 4
// decimals of the expected count, so 11 reads "11.0000".
std::string width_text(const platform::Number& observed,
                       const platform::Number& expected);

}  // namespace analysis
