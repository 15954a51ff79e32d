// Tests for the Unicode text helpers over tricky inputs.
#include "base/text/text.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv::text {
namespace {

// U+FFFD as UTF-8: three bytes, but a single UTF-16 unit. It stands above kCases because the table
// copies it during start-up, and namespace-scope variables of one file are initialized from top to
// bottom.
const std::string kFffd = "\xEF\xBF\xBD";

// One input with what the helpers should make of it. Both counts are those of the repaired text,
// so a bad sequence adds one UTF-16 unit however many bytes it had.
struct Case {
  const char* name;
  std::string input;
  std::string repaired;  // the text once each ill-formed sequence is U+FFFD
  std::size_t clusters;
  std::size_t utf16Units;
};

// Three emoji of two UTF-16 units each and two joiners of one make 8 units, all in one cluster.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
// Regional indicators pair up from the left: D and E form one cluster and F is left as a second,
// at two units each.
const std::string kThreeFlags = "\U0001F1E9\U0001F1EA\U0001F1EB";  // D, E, F
const std::string kThumbsUpTone = "\U0001F44D\U0001F3FD";

// New rows are picked up by both the whole-text test and the prefix test. A mark after a bad byte
// attaches to the U+FFFD that replaces it, which is why that row has two units but one cluster.
const Case kCases[] = {
    {"empty", "", "", 0, 0},
    {"ascii", "abc d", "abc d", 5, 5},
    {"crlf is one cluster", "a\r\nb", "a\r\nb", 3, 4},
    {"lf cr is two", "\n\r", "\n\r", 2, 2},
    {"crlf after non-ascii", "\u00E9\r\n", "\u00E9\r\n", 2, 3},
    {"combining acute", "e\u0301x", "e\u0301x", 2, 3},
    {"zwj family", kFamily, kFamily, 1, 8},
    {"skin tone", kThumbsUpTone, kThumbsUpTone, 1, 4},
    {"three regional indicators", kThreeFlags, kThreeFlags, 2, 6},
    {"hangul jamo", "\u1100\u1161\u11A8", "\u1100\u1161\u11A8", 1, 3},
    {"invalid byte", "a\xFFz", "a" + kFffd + "z", 3, 3},
    {"lone continuation", "\x80\x80", kFffd + kFffd, 2, 2},
    {"overlong two bytes", "\xC0\xAF", kFffd + kFffd, 2, 2},
    {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd, 3, 3},
    {"encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, 3, 3},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, 4, 4},
    {"truncated at end", "x\xF0\x9F\x98", "x" + kFffd, 2, 2},
    {"truncated before ascii", "\xE2\x82z", kFffd + "z", 2, 2},
    {"mark after bad byte", "\xFF\xCC\x81", kFffd + "\xCC\x81", 1, 2},
};

// The first n parts put together. An n beyond the end takes them all, the same rule graphemePrefix
// follows.
std::string joined(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && i < parts.size(); ++i) out += parts[i];
  return out;
}

TEST(Text, TrickyInputs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Repair leaves well-formed text as it is and changes ill-formed text, so comparing input with
    // repaired tells which answer is due.
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.repaired);
    EXPECT_EQ(toValidUtf8(c.input), c.repaired);
    EXPECT_TRUE(isValidUtf8(toValidUtf8(c.input)));
    EXPECT_EQ(graphemeCount(c.input), c.clusters);
    const std::vector<std::string> parts = graphemes(c.input);
    EXPECT_EQ(parts.size(), c.clusters);
    // Clusters put back together give the repaired text, so splitting loses and repeats nothing.
    EXPECT_EQ(joined(parts, parts.size()), c.repaired);
    EXPECT_EQ(utf16Length(c.input), c.utf16Units);
    EXPECT_EQ(toUtf16(c.input).size(), c.utf16Units);
    // A round trip through UTF-16 repairs in the same way as toValidUtf8.
    EXPECT_EQ(fromUtf16(toUtf16(c.input)), c.repaired);
  }
}

TEST(Text, PrefixesEndOnClusterBoundaries) {
  for (const Case& c : kCases) {
    const std::vector<std::string> parts = graphemes(c.input);
    // Runs from 0, which must give an empty prefix, to one more than the text has, which must give
    // all of it.
    for (std::size_t n = 0; n <= c.clusters + 1; ++n) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
      const std::string prefix = graphemePrefix(c.input, n);
      EXPECT_EQ(prefix, joined(parts, n));
      // Counting the prefix afresh shows that the cut split no cluster: one cluster of the three
      // indicators is the pair D and E, which still counts as 1.
      EXPECT_EQ(graphemeCount(prefix), std::min(n, c.clusters));
    }
  }
}

TEST(Text, Utf16OffsetsAroundAstralCharacters) {
  // Bytes: a [0], U+1F600 [1..4], b [5]; UTF-16: a [0], pair [1..2], b [3].
  const std::string s = "a\U0001F600b";
  ASSERT_EQ(toUtf16(s), u"a\U0001F600b");
  struct Offset {
    std::size_t from;
    std::size_t to;
  };
  // An offset inside the emoji counts the whole of it: byte 2 gives 1 + 2 = 3 units, the same as
  // byte 5 where b starts. Byte 99 is clamped to the full 4 units.
  const Offset toUnits[] = {{0, 0}, {1, 1}, {2, 3}, {4, 3}, {5, 3}, {6, 4}, {99, 4}};
  for (const auto& o : toUnits) {
    SCOPED_TRACE("byte " + std::to_string(o.from));
    EXPECT_EQ(utf16Offset(s, o.from), o.to);
  }
  // Unit 2 is the second half of the pair, so the result moves past the emoji to byte 5, just as
  // unit 3 does.
  const Offset toBytes[] = {{0, 0}, {1, 1}, {2, 5}, {3, 5}, {4, 6}, {99, 6}};
  for (const auto& o : toBytes) {
    SCOPED_TRACE("unit " + std::to_string(o.from));
    EXPECT_EQ(utf8Offset(s, o.from), o.to);
  }
}

TEST(Text, Utf16OffsetsCountBadBytesAsReplacement) {
  // Bytes: FF [0], E2 82 [1..2] (truncated), é [3..4]; each bad part is one unit.
  const std::string s = "\xFF\xE2\x82\u00E9";
  // One unit each for FF, for the cut E2 82 and for é, although they take 1, 2 and 2 bytes.
  EXPECT_EQ(utf16Length(s), 3u);
  EXPECT_EQ(utf16Offset(s, 1), 1u);
  EXPECT_EQ(utf16Offset(s, 3), 2u);
  // Two units cover the two bad parts, 1 + 2 bytes, so é starts at byte 3.
  EXPECT_EQ(utf8Offset(s, 2), 3u);
  EXPECT_EQ(utf8Offset(s, 3), 5u);
}

TEST(Text, FromUtf16ReplacesLoneSurrogates) {
  struct {
    const char* name;
    std::u16string input;
    std::string expected;
  } const cases[] = {
      {"pair", u"\U0001F600", "\U0001F600"},
      {"lone high", std::u16string{0xD83D}, kFffd},
      {"lone low between letters", std::u16string{u'a', 0xDE00, u'b'}, "a" + kFffd + "b"},
      {"reversed pair", std::u16string{0xDE00, 0xD83D}, kFffd + kFffd},
      {"high before a letter", std::u16string{0xD83D, u'x'}, kFffd + "x"},
      {"bmp", u"\u00E9\u4E2D", "\u00E9\u4E2D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fromUtf16(c.input), c.expected);
  }
}

// Canonical forms count as equal, such as é and e with a combining acute. Case differences and
// compatibility forms such as the "fi" ligature do not.
TEST(Text, NfdEqual) {
  EXPECT_TRUE(nfdEqual("caf\u00E9", "cafe\u0301"));
  EXPECT_TRUE(nfdEqual("\u00C5", "\u212B"));  // A with ring, Angstrom sign
  EXPECT_FALSE(nfdEqual("caf\u00E9", "cafe"));
  EXPECT_FALSE(nfdEqual("\u00E9", "\u00C9"));
  EXPECT_FALSE(nfdEqual("\uFB01", "fi"));  // compatibility, not canonical
}

TEST(Text, ToLowerIsFullAndLocaleIndependent) {
  struct {
    const char* input;
    std::string expected;
  } const cases[] = {
      {"\u1E9E", "\u00DF"},
      {"\u0130", "i\u0307"},
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},
      {"SAFARI I", "safari i"},
      {"\xFFZ", kFffd + "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(toLower(c.input), c.expected);
  }
}

// U+00DF and U+0149 each become two characters, which a mapping of one character to one could not
// give.
TEST(Text, ToUpperIsFullAndLocaleIndependent) {
  struct {
    const char* input;
    std::string expected;
  } const cases[] = {
      {"\u00DF", "SS"},
      {"i", "I"},
      {"\u0149", "\u02BCN"},
      {"safari", "SAFARI"},
      {"\xFFz", kFffd + "Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(toUpper(c.input), c.expected);
  }
}

// Line breaks stay, and they also stop the trimming: in " \r\nname " the leading space goes, but
// nothing after it up to the name. The bad byte is repaired before blanks are looked for, so it
// comes out as U+FFFD.
TEST(Text, TrimSpacesTakesSpaceSeparatorsAndTabsOnly) {
  struct {
    const char* input;
    std::string expected;
  } const cases[] = {
      {"", ""},
      {" \t ", ""},
      {" \t\u00A0x y\u3000 ", "x y"},
      {"\u2003name\t", "name"},
      {"\nname\n", "\nname\n"},
      {" \r\nname ", "\r\nname"},
      {"\u200Bname", "\u200Bname"},  // zero width space is a format character
      {" \xFF ", kFffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trimSpaces(c.input), c.expected);
  }
}

// The filter works on single scalars, not clusters, so a format mark goes while the digit sharing
// its cluster stays. U+E0001 lies below the kept tag range that starts at U+E0020.
TEST(Text, ControlAndFormatScalarsAreLeftOut) {
  struct Kept {
    const char* name;
    std::string text;
    std::string kept;
  };
  // A black flag, the tags g, b, s, c, t and the closing tag U+E007F; losing the tags would leave
  // a plain black flag.
  const std::string scotland = "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";
  const Kept cases[] = {
      {"plain text", "plain text", "plain text"},
      {"a form feed", "form\ffeed", "formfeed"},
      {"a zero-width space", "zero\u200Bwidth", "zerowidth"},
      {"a soft hyphen", "soft\u00ADhyphen", "softhyphen"},
      {"delete and tab", "\x7F\t", ""},
      {"a joiner inside an emoji", "\u2764\u200D\U0001F525", "\u2764\u200D\U0001F525"},
      {"a non-joiner", "ab\u200Ccd", "ab\u200Ccd"},
      {"a non-joiner in Persian", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"the tags of a subdivision flag", scotland, scotland},
      {"a language tag", "\U000E0001a", "a"},
      // A prepended format mark shares its cluster with the digit after it.
      {"a number sign before a digit", "\u06001", "1"},
      {"an ill-formed byte", "a\xFF" "b", "a" + kFffd + "b"},
      {"empty", "", ""},
  };
  for (const Kept& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutControlAndFormat(c.text), c.kept);
  }
}

// Non-ASCII text makes graphemeCount use ICU's break iterator, of which each thread has its own;
// sharing one would mix up their positions.
TEST(Text, GraphemeCountFromManyThreads) {
  const std::string text = "e\u0301" + kFamily + kThreeFlags;
  std::vector<std::thread> threads;
  // One counter for each thread, so no two write the same element; they are read only after the
  // joins.
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The accented e and the family count one each, the three indicators two: 4 in all.
        if (graphemeCount(text) != 4) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace orv::text
