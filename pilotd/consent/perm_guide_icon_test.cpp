// The tile's icon: a bundle's PNG icon file when it reads, else the placeholder with the
// name's initial.
#include "pilotd/consent/perm_guide_icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/image/png_codec.h"
#include "tests/fakes/app_bundles/temp_app_bundles.h"

namespace pilotd {
namespace {

// Runs the icon lookup against bundle files written to disk. One test writes an Info.plist and a
// real PNG and expects the picture back; another rewrites the plist of one bundle for each way the
// lookup can fail and expects the letter instead. The last test checks the letter rule alone,
// without a bundle.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The name goes into the XML unescaped, so it must not contain markup characters such as & or <.
std::string infoPlist(const std::string& iconFile) {
  return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIconFile</key>"
         "<string>" +
         iconFile + "</string></dict></plist>\n";
}

// Both results are dereferenced unchecked, so the size must be one that PixelBuffer::create and
// encodePNG accept.
std::string pngOf(int width, int height) {
  const auto picture = orv::image::PixelBuffer::create(width, height);
  const auto png = orv::image::encodePNG(*picture);
  return {png->begin(), png->end()};
}

TEST(PermGuideIcon, TakesThePngTheInfoPlistNames) {
  orv::test::TempAppBundles apps;
  const std::string bundle = apps.bundle("Foo.app");
  writeFile(bundle + "/Contents/Info.plist", infoPlist("AppIcon.png"));
  apps.folder("Foo.app/Contents/Resources");
  // The folder must exist first, because ofstream creates no directories and writeFile reports no
  // failure. The picture is 128 wide so that its own width cannot be mistaken for the 40-point
  // tile size.
  writeFile(bundle + "/Contents/Resources/AppIcon.png", pngOf(128, 64));

  const PermGuideIcon icon = permGuideIcon(bundle, "Foo");
  ASSERT_NE(icon.image, nullptr);
  EXPECT_EQ(icon.image->width(), 128);
  EXPECT_EQ(icon.size, (orv::desktop::Size{40, 40}));
  EXPECT_EQ(icon.letter, "");
}

TEST(PermGuideIcon, FallsBackToThePlaceholder) {
  orv::test::TempAppBundles apps;
  const std::string bundle = apps.bundle("Foo.app");
  apps.folder("Foo.app/Contents/Resources");
  writeFile(bundle + "/Contents/Resources/AppIcon.icns", "icns-bytes");
  // The text starts with the same four bytes as a PNG signature but does not continue it, so the
  // failure has to come from decoding.
  writeFile(bundle + "/Contents/Resources/Broken.png", "\x89PNG not really");
  const struct {
    const char* name;
    std::string plist;
  } cases[] = {
      {"no CFBundleIconFile", "<plist><dict></dict></plist>"},
      {"an icon file that is no PNG", infoPlist("AppIcon")},
      {"a PNG that does not decode", infoPlist("Broken.png")},
      {"an icon file that is missing", infoPlist("Gone.png")},
      {"an icon name with a slash", infoPlist("../Resources/AppIcon.icns")},
      {"an unreadable Info.plist", "bplist00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the stream truncates the file, so each case replaces the plist of the one before.
    writeFile(bundle + "/Contents/Info.plist", c.plist);
    const PermGuideIcon icon = permGuideIcon(bundle, "foo");
    EXPECT_EQ(icon.image, nullptr);
    EXPECT_EQ(icon.letter, "F");
    EXPECT_EQ(icon.size, (orv::desktop::Size{40, 40}));
  }
}

// The sharp s becomes two letters when upper-cased, and the e with its combining accent counts as
// one character, so the accent stays. A digit has no upper case and comes back unchanged.
TEST(PermGuidePlaceholderLetter, IsTheFirstCharacterUpperCased) {
  const struct {
    const char* name;
    const char* letter;
  } cases[] = {
      {"skyvault", "S"},           {"", "A"},        {"\u00DFeta", "SS"},
      {"e\u0301clair", "E\u0301"}, {"42 apps", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permGuidePlaceholderLetter(c.name), c.letter);
  }
}

}  // namespace
}  // namespace pilotd
