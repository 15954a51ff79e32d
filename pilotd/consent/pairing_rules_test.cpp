// The pairing prompt's pure rules: device ids, names, fingerprints, request validation
// and the refusal precedence.
#include "pilotd/consent/pairing_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <variant>

#include "pilotd/core/helper_error.h"

namespace pilotd {
namespace {

using orv::json::Value;
using namespace std::chrono_literals;

// A refused input must give an empty optional, which EXPECT_EQ keeps apart from an optional
// holding an empty string.
const std::optional<std::string> kNone;

// Appends the whole of `s` each time, so a character of several bytes can be repeated, which the
// std::string(count, char) constructor cannot do. A count of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Rows sit on both sides of the 256-byte limit, in ASCII and in longer encodings. The last row has
// far fewer than 256 characters and is still refused, so the limit is shown to count bytes and not
// characters.
TEST(PairingDeviceId, TrimsBlanksAndBoundsTheBytes) {
  const std::string b256(256, 'd');
  const struct {
    std::string raw;
    std::optional<std::string> id;
  } cases[] = {
      {"d1", "d1"},
      {" d1 ", "d1"},
      {"\td1\u00a0\u3000", "d1"},  // tab and space separators (no-break, ideographic)
      {"d1\n", "d1\n"},            // line breaks are not trimmed
      {"\nd1", "\nd1"},
      {"a b", "a b"},
      {"", kNone},
      {" \t ", kNone},
      {b256, b256},
      {"  " + b256 + "\t", b256},  // the limit counts after trimming
      {b256 + "d", kNone},
      {repeat("\u00e9", 128), repeat("\u00e9", 128)},  // 256 bytes in 128 characters
      {repeat("\u20ac", 85) + "\u00e9", kNone},        // 257 bytes in 86 characters
  };
  // The trace prints the raw id of a failing row, and EXPECT_EQ lets the remaining rows run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(pairingDeviceId(c.raw), c.id);
  }
}

TEST(PairingDeviceName, IsTheOneLineLabelAfterDevice) {
  EXPECT_EQ(pairingDeviceName(""), "Device: unnamed");
  EXPECT_EQ(pairingDeviceName(" \n\t"), "Device: unnamed");
  // The line break and the double space each become one space, so a device's label cannot spread
  // over a second line of the prompt.
  EXPECT_EQ(pairingDeviceName("Ann's\nPixel  8"), "Device: Ann's Pixel 8");
  // Forty letters come out as 31 plus an ellipsis, 32 characters in all; the "Device: " prefix is
  // not counted in that length.
  EXPECT_EQ(pairingDeviceName(std::string(40, 'p')), "Device: " + std::string(31, 'p') + "\u2026");
}

// Each accepted row pins the exact normalised text, not just acceptance, because that text is what
// the prompt's args carry. Colons count towards the length like digits, so ":::1" just reaches the
// minimum of four.
TEST(PairingFingerprint, AcceptsFourToFortySevenHexDigitsAndColons) {
  const struct {
    std::string raw;
    std::optional<std::string> normalised;
  } cases[] = {
      {" ab:cd ", "AB:CD"},
      {"\tab:cd\u00a0", "AB:CD"},
      {"abcd", "ABCD"},
      {":::1", ":::1"},
      {"0123456789abcdef", "0123456789ABCDEF"},
      {std::string(47, 'a'), std::string(47, 'A')},
      {std::string(48, 'a'), kNone},
      {"abc", kNone},
      {"", kNone},
      {"AB-CD", kNone},
      {"ab:cg", kNone},
      {"ab cd", kNone},
      {"ab:cd\n", kNone},  // a line break is not trimmed and is no hex digit
      // Full-width digits and letters have hex digit values; upper-casing keeps them wide.
      {"\uff21\uff22:\uff43\uff44", "\uff21\uff22:\uff23\uff24"},
      {"\uff10\uff11\uff12\uff13", "\uff10\uff11\uff12\uff13"},
      // A mark on a digit makes one character that is not a digit; other scripts'
      // digits are not hex digits.
      {"ab\u0301cd", kNone},
      {"\u0663\u0663\u0663\u0663", kNone},
      // Length counts characters after upper-casing: the ligature "ﬀ" becomes "FF".
      {"\ufb00:\ufb00", "FF:FF"},
      {"\ufb00", kNone},  // "FF": two characters only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(pairingFingerprint(c.raw), c.normalised);
  }
}

// The args of a request, or the text of the error it is refused with.
std::variant<PairingPromptArgs, std::string> argsOf(const char* json) {
  try {
    // Parsing and decoding run inside the try as well, but only a HelperError becomes a result;
    // another exception type would escape and fail the test.
    return pairingPromptArgs(PairingPromptRequest::fromJSON(Value::parse(json)));
  } catch (const HelperError& e) {
    // EXPECT is used because an ASSERT macro returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(e.code, "ACTION_FAILED");
    return e.text;
  }
}

TEST(PairingPromptArgs, ValidatesTheDeviceFirstThenTheFingerprint) {
  // The expected texts start with the error code because `argsOf` returns the error's `text`,
  // which holds the code and the message together.
  const std::string needsId = "ACTION_FAILED: pairing_prompt needs device_id";
  const std::string needsFingerprint =
      "ACTION_FAILED: pairing_prompt needs fingerprint_short (hex and colons)";
  // One byte over the limit of 256, so the request is well formed and fails on the length of its
  // id alone.
  const std::string id257 = std::string(257, 'i');
  const std::string request257 = R"({"device_id":")" + id257 + R"(","fingerprint_short":"abcd"})";
  // The variant holds either the args or an error text, so one comparison checks both which
  // outcome occurred and its content. Wrongly typed fields belong in the table too: a number as
  // device id gives the same error as an absent one, while a number as label only leaves the
  // device unnamed.
  const struct {
    std::string request;
    std::variant<PairingPromptArgs, std::string> result;
  } cases[] = {
      {R"({"device_id":" d1 ","fingerprint_short":" ab:cd ","device_label":"Pixel"})",
       PairingPromptArgs{"d1", "Device: Pixel", "AB:CD"}},
      {R"({"device_id":"d1","fingerprint_short":"abcd"})",
       PairingPromptArgs{"d1", "Device: unnamed", "ABCD"}},
      {R"({"device_id":"d1","fingerprint_short":"abcd","device_label":7})",
       PairingPromptArgs{"d1", "Device: unnamed", "ABCD"}},
      {R"({"fingerprint_short":"abcd"})", needsId},
      {R"({"device_id":5,"fingerprint_short":"abcd"})", needsId},
      {R"({"device_id":"  ","fingerprint_short":"abcd"})", needsId},
      {request257, needsId},
      {R"({"device_id":"  ","fingerprint_short":"x"})", needsId},  // the device is tested first
      {R"({"device_id":"d1"})", needsFingerprint},
      {R"({"device_id":"d1","fingerprint_short":["abcd"]})", needsFingerprint},
      {R"({"device_id":"d1","fingerprint_short":"abc"})", needsFingerprint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(argsOf(c.request.c_str()), c.result);
  }
}

TEST(PairingRefusal, BusyThenRateLimitedThenAgentActive) {
  // A fixed instant stands in for the clock, so the rows depend on no real time and need no
  // sleeping. It is large enough that going back 61 seconds stays above the clock's zero.
  const orv::desktop::Clock::TimePoint now{1000s};
  // Takes fractional seconds, so that a row can sit just inside the window: 59.999 s is still
  // below 60 and is refused, whereas exactly 60 s is not.
  const auto ago = [&](double seconds) {
    return std::optional(now - std::chrono::duration_cast<orv::desktop::Clock::Duration>(
                                   std::chrono::duration<double>(seconds)));
  };
  // No earlier prompt for the device: the rate rule is then skipped altogether.
  const std::optional<orv::desktop::Clock::TimePoint> never;
  // An empty refusal, meaning that the prompt may be shown.
  const std::optional<std::string_view> shown;
  // Rows that meet several conditions at once pin the precedence; the others isolate one
  // condition. Both intervals are open at their end: 60 < 60 is false and 1 >= 1 is true, so
  // neither bound refuses.
  const struct {
    const char* name;
    bool showing;
    std::optional<orv::desktop::Clock::TimePoint> last;
    bool armed;
    double sinceInject;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {"another prompt showing", true, never, false, 5, "busy"},
      {"showing wins over the rate and the agent", true, ago(1), true, 0, "busy"},
      {"the device 59 s ago", false, ago(59), false, 5, "rate_limited"},
      {"the device 59.999 s ago", false, ago(59.999), false, 5, "rate_limited"},
      {"the device 60 s ago", false, ago(60), false, 5, shown},
      {"the device 61 s ago", false, ago(61), false, 5, shown},
      {"the rate wins over the agent", false, ago(59), true, 0, "rate_limited"},
      {"takeover armed", false, never, true, 5, "agent_active"},
      {"input 0.5 s ago", false, never, false, 0.5, "agent_active"},
      {"input 0.999 s ago", false, never, false, 0.999, "agent_active"},
      {"input 1 s ago", false, never, false, 1, shown},
      {"an injection time that is not a number", false, never, false, std::nan(""), "agent_active"},
      {"nothing in the way", false, never, false, 5, shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusals are string views and compare by content, so the literals in the table need not
    // be the same objects as the constants.
    EXPECT_EQ(pairingRefusal(c.showing, c.last, now, c.armed, c.sinceInject), c.refusal);
  }
}

}  // namespace
}  // namespace pilotd
