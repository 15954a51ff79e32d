// Throwaway app bundles on the machine's own file system, for tests of rules that probe
// real paths (the permission guide's app path): a fresh folder under the temporary
// directory, removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::test {

class TempAppBundles {
 public:
  TempAppBundles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-apps-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempAppBundles() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempAppBundles(const TempAppBundles&) = delete;
  TempAppBundles& operator=(const TempAppBundles&) = delete;

  /// The folder holding everything made here; an absolute path without a trailing "/".
  [[nodiscard]] const std::string& root() const { return root_; }

  /// A bundle folder `name` with Contents/Info.plist; returns its path.
  std::string bundle(std::string_view name) {
    const std::string path = folder(name);
    file(std::string(name) + "/Contents/Info.plist");
    return path;
  }
  /// A folder (and the folders above it); returns its path.
  std::string folder(std::string_view relative) {
    const std::string path = root_ + "/" + std::string(relative);
    std::filesystem::create_directories(path);
    return path;
  }
  /// An empty file (and the folders above it); returns its path.
  std::string file(std::string_view relative) {
    const std::filesystem::path path = root_ + "/" + std::string(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('\n');
    return path.string();
  }
  /// A symbolic link `relative` to `target`; returns its path.
  std::string symlink(std::string_view relative, const std::string& target) {
    const std::string path = root_ + "/" + std::string(relative);
    std::filesystem::create_symlink(target, path);
    return path;
  }

 private:
  std::string root_;
};

}  // namespace orv::test
