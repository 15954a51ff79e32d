// Taking one string out of an XML property list: the top-level dictionary only, values
// of other types skipped, entities decoded, and anything else giving nothing.
#include "pilotd/consent/perm_guide_plist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pilotd {
namespace {

// Wraps fragments of dictionary content in a full XML property list and checks what
// plistTopLevelString finds under CFBundleIconFile. plist() puts the fragment straight inside the
// top-level dictionary, after a declaration and a DOCTYPE that the reader has to skip. A few cases
// bypass or cut that wrapping to feed text that is not a whole list.
std::string plist(const std::string& dict) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)" + dict +
         "\n</dict>\n</plist>\n";
}

TEST(PlistTopLevelString, FindsTheKeysString) {
  // The second case hides the same key in a dictionary inside an array, so it passes only if the
  // whole array is skipped as one value. In the cut-short case the first 200 bytes stop inside the
  // value's opening tag, which the tokenizer reports as an error.
  const struct {
    const char* name;
    std::string xml;
    std::optional<std::string> found;
  } cases[] = {
      {"a plain entry", plist("<key>CFBundleIconFile</key><string>AppIcon</string>"), "AppIcon"},
      {"after entries of other types",
       plist("<key>A</key><array><string>x</string><dict><key>CFBundleIconFile</key>"
             "<string>nested</string></dict></array>\n<key>B</key><true/>\n"
             "<key>C</key><integer>3</integer>\n"
             "<!-- a comment -->\n<key>CFBundleIconFile</key>\n<string>Icon</string>"),
       "Icon"},
      {"entities and references",
       plist("<key>CFBundleIconFile</key><string>A&amp;B&lt;&#x41;&#66;</string>"), "A&B<AB"},
      {"CDATA", plist("<key>CFBundleIconFile</key><string><![CDATA[a<b]]></string>"), "a<b"},
      {"an empty string", plist("<key>CFBundleIconFile</key><string/>"), ""},
      {"a value of another type", plist("<key>CFBundleIconFile</key><integer>1</integer>"),
       std::nullopt},
      {"only inside a nested dictionary",
       plist("<key>D</key><dict><key>CFBundleIconFile</key><string>x</string></dict>"),
       std::nullopt},
      {"missing", plist("<key>CFBundleName</key><string>Foo</string>"), std::nullopt},
      {"an unknown entity", plist("<key>CFBundleIconFile</key><string>&bogus;</string>"),
       std::nullopt},
      {"a binary property list", "bplist00\x01\x02", std::nullopt},
      {"cut short", plist("<key>CFBundleIconFile</key><string>x").substr(0, 200), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plistTopLevelString(c.xml, "CFBundleIconFile"), c.found);
  }
}

TEST(PlistFileTopLevelString, ReadsNothingFromAMissingFile) {
  // The file size is asked for with an error code, so a missing path gives none and throws
  // nothing.
  EXPECT_EQ(plistFileTopLevelString("/nonexistent/Info.plist", "CFBundleIconFile"), std::nullopt);
}

}  // namespace
}  // namespace pilotd
