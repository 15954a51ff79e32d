// The guide's command line and its app-path rule, on a made-up file system and on real
// bundles in a temporary folder.
#include "pilotd/consent/perm_guide_args.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tests/fakes/app_bundles/temp_app_bundles.h"

namespace pilotd {
namespace {

// Checks the path rule first and the whole command line after it, swapping the file-kind probe to
// isolate what each test is about. A probe that accepts every bundle shape leaves the text rules
// as the only reason for a refusal; fixed sets of folders and files then test the rule's use of
// the probe's answers, and temporary bundles test the real probe. The parser's results are
// flattened to one line, so successes and errors share a table.
const std::optional<std::string> kRefused;

// A file system holding the given folders and files only.
FileKindProbe fakeFiles(std::set<std::string> dirs, std::set<std::string> files) {
  // The sets are moved into the closure, so the probe can be stored in a table after this function
  // returns.
  return [dirs = std::move(dirs), files = std::move(files)](const std::string& path) {
    // Folders are looked up first, so a path given in both sets is reported as a folder.
    if (dirs.contains(path)) return std::optional(FileKind::dir);
    if (files.contains(path)) return std::optional(FileKind::file);
    return std::optional<FileKind>();
  };
}

// A file system on which every path of the shape of a bundle is one.
std::optional<FileKind> everyBundleExists(const std::string& path) {
  // This also says yes to "/Applications/.app", so the refusal of that path in the table can only
  // come from the rule on names.
  if (path.ends_with(".app")) return FileKind::dir;
  if (path.ends_with(".app/Contents/Info.plist")) return FileKind::file;
  return std::nullopt;
}

TEST(PermGuideAppPath, HoldsThePathToTheShapeOfABundle) {
  // One slash, 1019 letters and the four characters of ".app" make exactly 1024 bytes, the longest
  // path accepted. The case with 1020 letters is one byte over.
  const std::string long1024 = "/" + std::string(1019, 'a') + ".app";
  // The last case passes its length of 21 explicitly, because a string built from the literal
  // alone would end at the NUL and never test it.
  const struct {
    std::string path;
    std::optional<std::string> accepted;
  } cases[] = {
      {"/Applications/Foo.app", "/Applications/Foo.app"},
      {"/Applications/Foo.app/", "/Applications/Foo.app"},
      {"/Applications/Foo.app///", "/Applications/Foo.app"},
      {"/F.app", "/F.app"},
      {long1024, long1024},
      {long1024 + "/", long1024},  // the limit counts after the slashes go
      {"/" + std::string(1020, 'a') + ".app", kRefused},
      {"Applications/Foo.app", kRefused},
      {"", kRefused},
      {"/", kRefused},
      {"//", kRefused},
      {"/Applications//Foo.app", kRefused},
      {"//Applications/Foo.app", kRefused},
      {"/Applications/./Foo.app", kRefused},
      {"/Applications/../Foo.app", kRefused},
      {"/Applications/Foo.app/..", kRefused},
      {"/Applications/Foo.app/.", kRefused},
      {"/Applications/.app", kRefused},
      {"/Applications/Foo.APP", kRefused},
      {"/Applications/Foo.app.zip", kRefused},
      {"/Applications/Foo\u0301.app", "/Applications/Foo\u0301.app"},
      // A prepended mark joins the dot: the name does not end in the characters ".app".
      {"/Applications/x\u0600.app", kRefused},
      {std::string("/Applications/F\0o.app", 21), kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(permGuideAppPath(c.path, everyBundleExists), c.accepted);
  }
}

TEST(PermGuideAppPath, AsksTheFileSystemOnlyAboutAPathOfTheRightShape) {
  // Records each path the probe is asked about, in order, so the test can see the lookups as well
  // as the result.
  std::vector<std::string> asked;
  const FileKindProbe recording = [&asked](const std::string& path) {
    asked.push_back(path);
    return everyBundleExists(path);
  };
  EXPECT_EQ(permGuideAppPath("/Applications/../Foo.app", recording), kRefused);
  // The ".." piece is refused on the text alone, before any lookup.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(permGuideAppPath("/Applications/Foo.app/", recording), "/Applications/Foo.app");
  // The bundle folder is asked about first, then its Info.plist, both without the trailing slash
  // that was given.
  EXPECT_EQ(asked, (std::vector<std::string>{"/Applications/Foo.app",
                                             "/Applications/Foo.app/Contents/Info.plist"}));
}

// The path is well formed in every case, so the outcome depends on the probe alone. Both answers
// must be of the right kind: a folder for the bundle and a file for Info.plist.
TEST(PermGuideAppPath, FailsClosedOnWhatTheFileSystemHolds) {
  const std::string app = "/Applications/Foo.app";
  const std::string plist = app + "/Contents/Info.plist";
  const struct {
    const char* name;
    FileKindProbe probe;
    std::optional<std::string> accepted;
  } cases[] = {
      {"a bundle", fakeFiles({app}, {plist}), app},
      {"nothing there", fakeFiles({}, {}), kRefused},
      {"a folder without Info.plist", fakeFiles({app}, {}), kRefused},
      {"Info.plist is a folder", fakeFiles({app, plist}, {}), kRefused},
      {"a file named like a bundle", fakeFiles({}, {app, plist}), kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permGuideAppPath(app, c.probe), c.accepted);
  }
}

TEST(PermGuideAppPath, ProbesRealBundles) {
  orv::test::TempAppBundles apps;
  const std::string root = apps.root();
  const std::string foo = apps.bundle("Foo.app");
  // This and the next are asked for as bundles like Foo.app, so their refusal is meant to come
  // from the name: the first has nothing before ".app", the second has the wrong letter case.
  apps.bundle(".app");
  apps.bundle("Foo.APP");
  apps.folder("NoPlist.app/Contents");
  // Info.plist exists here but as a folder, so a check for mere existence would wrongly pass it.
  apps.folder("PlistFolder.app/Contents/Info.plist");
  apps.file("File.app");
  // The link is accepted under its own path; the result is not replaced by the path of its target.
  apps.symlink("Link.app", foo);
  // The target is not created, so following the link finds nothing.
  apps.symlink("Dangling.app", root + "/Gone.app");
  apps.bundle("Inner/Deep.app");
  // The paths with "//", "/./" and "/../" would still lead the file system to Foo.app, so their
  // refusal shows that the rule judges the spelling and does not normalize it.
  const struct {
    std::string path;
    std::optional<std::string> accepted;
  } cases[] = {
      {foo, foo},
      {foo + "/", foo},
      {root + "/Inner/Deep.app", root + "/Inner/Deep.app"},
      {root + "/Link.app", root + "/Link.app"},  // symbolic links are followed
      {root + "/Dangling.app", kRefused},
      {root + "//Foo.app", kRefused},
      {root + "/./Foo.app", kRefused},
      {root + "/Inner/../Foo.app", kRefused},
      {root + "/.app", kRefused},
      {root + "/Foo.APP", kRefused},
      {root + "/NoPlist.app", kRefused},
      {root + "/PlistFolder.app", kRefused},
      {root + "/File.app", kRefused},
      {root + "/Missing.app", kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(permGuideAppPath(c.path, permGuideFileKind), c.accepted);
  }
}

// The parse as one line: the fields, or the error's code and text.
std::string parsed(std::vector<std::string> words, const FileKindProbe& probe) {
  // The result owns its strings, so it does not depend on `words`. The separator " | " makes a
  // value that lands in the wrong field show up as a mismatch.
  const auto result = permGuideParseArgs(words, probe);
  if (const auto* e = std::get_if<HelperError>(&result)) return e->code + " | " + e->text;
  const auto& a = std::get<PermGuideArgs>(result);
  return a.pane + " | " + a.appPath + " | " + a.name + " | " + a.state;
}

TEST(PermGuideParseArgs, TakesFlagValuePairsThenTestsTheValuesInOrder) {
  // The code comes first and the text repeats it, so the same word stands on both sides of the
  // separator.
  const std::string bad = "BAD_ARGS | BAD_ARGS: perm-guide: ";
  const std::string paneText = bad + "--pane must be accessibility or screenRecording";
  const std::string appText = bad +
                              "--app must be the absolute path of an .app bundle (a directory "
                              "with Contents/Info.plist)";
  const std::string nameText = bad + "--name needs a display name (at most 256 bytes)";
  const std::string stateText = bad + "--state must be add or enable";
  // The path carries a trailing slash on purpose: the expected results show it removed, so they
  // prove that the parser returns the accepted path and not the word it was given.
  const std::vector<std::string> ok = {
      "--pane", "accessibility", "--app", "/Applications/Foo.app/", "--name", "Foo"};
  // Appends to a copy, so each case starts from the same valid words.
  const auto with = [&ok](std::vector<std::string> more) {
    std::vector<std::string> words = ok;
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // Where several things are wrong, the expected text shows which test comes first: a bad pane, a
  // relative app path and a bad state together report the pane. Names of only white space or a
  // zero-width space are refused, yet the literal "unnamed" passes. A name of 256 bytes is
  // accepted and its label cut to 31 letters and an ellipsis, while 257 bytes are refused.
  const struct {
    std::vector<std::string> words;
    std::string result;
  } cases[] = {
      {ok, "accessibility | /Applications/Foo.app | Foo | add"},
      {with({"--state", "enable"}), "accessibility | /Applications/Foo.app | Foo | enable"},
      {{"--name", "Foo", "--state", "add", "--app", "/A/B.app", "--pane", "screenRecording"},
       "screenRecording | /A/B.app | Foo | add"},
      // Word errors, in the order they are met.
      {{"--pane"}, bad + "--pane needs a value"},
      {{"--pane", "accessibility", "--pane", "screenRecording"}, bad + "--pane given twice"},
      {{"--pane", "accessibility", "--pane"}, bad + "--pane needs a value"},
      {{"--bogus"}, bad + "unknown argument '--bogus'"},
      {{"--bogus", "x"}, bad + "unknown argument '--bogus'"},
      {with({"stray"}), bad + "unknown argument 'stray'"},
      {{"--Pane", "accessibility"}, bad + "unknown argument '--Pane'"},
      {{"--we\nird\x01"}, bad + "unknown argument '--we ird'"},
      {{"--pane", "--app"}, paneText},  // "--app" is the pane's value
      // Value errors, in the order of the tests.
      {{}, paneText},
      {{"--pane", "Accessibility"}, paneText},
      {{"--pane", "accessibility", "--app", "Foo.app"}, appText},
      {{"--pane", "screenRecording"}, appText},
      {{"--pane", "bogus", "--app", "relative.app", "--state", "x"}, paneText},
      {{"--pane", "accessibility", "--app", "/A/B.app"}, nameText},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", ""}, nameText},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", " \t\n"}, nameText},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", "\u200b"}, nameText},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", "unnamed"},
       "accessibility | /A/B.app | unnamed | add"},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", std::string(257, 'n')}, nameText},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", std::string(256, 'n')},
       "accessibility | /A/B.app | " + std::string(31, 'n') + "\u2026 | add"},
      {{"--pane", "accessibility", "--app", "/A/B.app", "--name", "My\nApp  Pro"},
       "accessibility | /A/B.app | My App Pro | add"},
      {with({"--state", "Enable"}), stateText},
      {with({"--state", ""}), stateText},
  };
  for (const auto& c : cases) {
    // The words are printed with the failure, since the cases have no names of their own.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(parsed(c.words, everyBundleExists), c.result);
  }
}

// Joins the parser to the real file system probe, which the table above replaces with a made-up
// one.
TEST(PermGuideParseArgs, AcceptsARealBundle) {
  orv::test::TempAppBundles apps;
  const std::string foo = apps.bundle("Foo.app");
  EXPECT_EQ(
      parsed({"--pane", "accessibility", "--app", foo + "/", "--name", "Foo"}, permGuideFileKind),
      "accessibility | " + foo + " | Foo | add");
  // Only the bundle is missing here; the rest of the command line is valid, so the error must come
  // from the lookup.
  EXPECT_EQ(parsed({"--pane", "accessibility", "--app", apps.root() + "/Gone.app", "--name", "Foo"},
                   permGuideFileKind),
            "BAD_ARGS | BAD_ARGS: perm-guide: --app must be the absolute path of an .app bundle "
            "(a directory with Contents/Info.plist)");
}

}  // namespace
}  // namespace pilotd
