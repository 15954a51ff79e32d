/*
 * Pins down where a credential counts as standing whole, and that redaction happens before
 * shortening. The table drives redactCredentials directly with text, credentials and expected
 * result; the second test goes through StackErrors, so that the code in front and the cut are
 * covered too.
 */
#include "ext/plugins/computer/desktoprtc/server/stack_errors.h"

#include <gtest/gtest.h>

namespace peerwire {
namespace {

TEST(RedactCredentials, Table) {
  struct Case {
    std::string name, text;
    std::vector<std::string> credentials;
    std::string want;
  };
  const Case cases[] = {
      {"a single letter inside words stays", "no INTERNAL state", {"N"}, "no INTERNAL state"},
      {"a single letter standing whole",
       "user N, password N.",
       {"N"},
       "user [redacted], password [redacted]."},
      {"a substring of a word stays", "password rejected", {"pass"}, "password rejected"},
      {"whole between punctuation",
       "turn:relay (pw=s3cr3t!)",
       {"s3cr3t!"},
       "turn:relay (pw=[redacted])"},
      {"at both ends of the text", "hunter2 was hunter2", {"hunter2"}, "[redacted] was [redacted]"},
      {"a word character joins only a word character",
       "x-key:-key",
       {"-key"},
       "x[redacted]:[redacted]"},
      {"digits and underscores are word characters", "k1 _k k", {"k"}, "k1 _k [redacted]"},
      {"letters beyond ASCII are word characters",
       "\xc3\xa9t\xc3\xa9 t",
       {"t"},
       "\xc3\xa9t\xc3\xa9 [redacted]"},
      {"an empty credential redacts nothing", "a b", {""}, "a b"},
      {"the longer of two at one place", "abc ab", {"ab", "abc"}, "[redacted] [redacted]"},
      {"a redaction is not searched again", "secret", {"secret", "redacted"}, "[redacted]"},
      {"no credentials", "plain", {}, "plain"},
  };
  // The trace prints the case's name on a failure, and EXPECT_EQ lets the remaining cases run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redactCredentials(c.text, c.credentials), c.want);
  }
}

TEST(StackErrors, RedactsOnlyTheStacksWordsAndBeforeTheCut) {
  // The last value of each server is its credential; "u" is not collected and would stay in a
  // text.
  const StackErrors errors({{{"turn:a"}, "u", "N"}, {{"turn:b"}, "u", "s3cr3t"}});
  EXPECT_EQ(errors.whole("INTERNAL", "no connection for N"),
            "INTERNAL: no connection for [redacted]");
  // "N" runs on into "A", so it is part of a word and stays.
  EXPECT_EQ(errors.whole("INTERNAL", "NAT"), "INTERNAL: NAT");
  // The credential straddles the cut at 200 bytes: redacted first, nothing of it is left.
  const std::string padding(195, 'x');
  // 195 padding bytes and a space make 196, leaving four of the 200 for the start of the marker,
  // "[red".
  EXPECT_EQ(errors.cut("INVALID_SDP", padding + " s3cr3t\nmore"),
            "INVALID_SDP: " + padding + " [red");
  EXPECT_EQ(errors.cut("INTERNAL", "first N\nsecond"), "INTERNAL: first [redacted]");
}

}  // namespace
}  // namespace peerwire
