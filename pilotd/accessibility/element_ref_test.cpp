// Tests of the element-ref grammar.
#include "pilotd/accessibility/element_ref.h"

#include <gtest/gtest.h>

#include <limits>

namespace pilotd {
namespace {

TEST(ParseRef, WellFormed) {
  struct Case {
    std::string ref;
    ParsedRef want;
  };
  const Case cases[] = {
      {"s7:e1", {"", 7, 1}},
      {"s12:e3", {"", 12, 3}},
      {"a1x9kq.s12:e3", {"a1x9kq", 12, 3}},
      {"A1b2.s7:e1", {"A1b2", 7, 1}},
      {"s7::e1", {"", 7, 1}},
      {":s7:e1:", {"", 7, 1}},
      {"s+7:e+1", {"", 7, 1}},
      {"s-3:e2", {"", -3, 2}},
      {"s9223372036854775807:e1", {"", std::numeric_limits<std::int64_t>::max(), 1}},
      {"s-9223372036854775808:e1", {"", std::numeric_limits<std::int64_t>::min(), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(parseRef(c.ref), c.want);
  }
}

TEST(ParseRef, Malformed) {
  const std::string cases[] = {
      "",
      ".s7:e1",     // empty tag
      "a-b.s7:e1",  // a tag character that is no letter or digit
      "a\u00e9.s7:e1",
      "a.b.s7:e1",  // a second dot lands in the epoch piece
      "S7:e1",      // upper case
      "s7:E1",
      "s7:e0",  // position not positive
      "s7:e-2",
      "s7:e",  // no number
      "s:e1",
      "s7",        // one piece
      "s7:e1:e2",  // three pieces
      "e1:s7",
      "s7:e1x",
      "s7:e 1",
      " s7:e1",
      "s+-7:e1",
      "s7:e++1",
      "s0x7:e1",
      "s9223372036854775808:e1",  // one past the largest epoch: never wraps
      "s99999999999999999999:e1",
      "s7:e9223372036854775808",
  };
  for (const std::string& ref : cases) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(parseRef(ref), std::nullopt);
  }
}

TEST(RefPrefix, WithAndWithoutTag) {
  EXPECT_EQ(refPrefix("", 12), "s12");
  EXPECT_EQ(refPrefix("a1x9kq", 12), "a1x9kq.s12");
  EXPECT_EQ(lineRef(refPrefix("a1x9kq", 12), 3), "a1x9kq.s12:e3");
  EXPECT_EQ(parseRef(lineRef(refPrefix("ab", 5), 9)), (ParsedRef{"ab", 5, 9}));
}

TEST(RefErrors, Texts) {
  const HelperError stale = staleRefError("s7:e1");
  EXPECT_EQ(stale.code, "STALE_REF");
  EXPECT_EQ(stale.text,
            "STALE_REF: s7:e1 is not from one of the latest snapshots of its app (or the element "
            "is gone); take a new ax_snapshot and use its refs.");
  const HelperError bad = badRefError("x");
  EXPECT_EQ(bad.code, "ACTION_FAILED");
  EXPECT_EQ(bad.text, "ACTION_FAILED: bad ref 'x'; use a ref from your latest ax_snapshot");
}

}  // namespace
}  // namespace pilotd
