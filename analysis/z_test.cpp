// The z-test: for every mapped city, in map order, a two-proportion z-score
// of its share of top-set addresses (observed per item) against the share
// its size leads one to expect (expected per item), stored in `zscore`.
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

using platform::Number;

void z_test(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "z-test");
  // Area 3 still holds the map condition and the order of map 2, so this
  // pass sees exactly the cities of maps 2 and 3.
  platform::WorkArea& cities = run.db.area(3);
  const Number zero = Number::integer(0);
  const Number one = Number::integer(1);
  const Number two = Number::integer(2);
  for (cities.go_top(); !cities.eof(); cities.skip()) {
    const Number desc = cities.get("desc").number();
    // No division by a size that is not above 0.
    if (!(desc.value() > zero.value())) continue;
    const Number observed = cities.get("observed").number();
    const Number expected = cities.get("expected").number();

    // The pooled proportion in this form, not as (observed + expected) /
    // (2 * desc): the two can differ in the last bit, and the tests below
    // are made on this one.
    const Number phat1 = platform::div(observed, desc);
    const Number phat2 = platform::div(expected, desc);
    const Number phat = platform::div(
        platform::add(platform::mul(desc, phat1), platform::mul(desc, phat2)),
        platform::mul(two, desc));
    if (phat.value() >= one.value() || phat.value() == zero.value()) {
      // The run clears the whole screen for every city it passes over here:
      // the chi-square report that stood there since the key goes, and the
      // lines of map 3 and of "stata.txt" start again at the top. Users see
      // this, so it stays as it is.
      run.screen.clear();
      continue;
    }
    // A negative product (only with a negative `expected`) has the root 0,
    // and the quotient by 0 is 0.
    const Number variance =
        platform::mul(platform::mul(phat, platform::sub(one, phat)),
                      platform::div(two, desc));
    const Number z =
        platform::div(platform::sub(phat1, phat2), platform::sqrt(variance));
    cities.put("zscore", platform::Value(z));
  }
}

}  // namespace analysis
