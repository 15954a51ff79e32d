// The file-write probe never follows or overwrites what it finds at its path, should
// the sandbox around it ever fail.
#include "scriptlet/selftest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace scriptlet {
namespace {

class ProbeWriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/scriptlet-probe-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/probe";
    target_ = dir_ + "/target";
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::unlink(target_.c_str());
    ::rmdir(dir_.c_str());
  }
  static bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  }
  std::string dir_, path_, target_;
};

TEST_F(ProbeWriteFileTest, WritesAndRemovesItsOwnFile) {
  EXPECT_EQ(probeWriteFile(path_.c_str()), 0);
  EXPECT_FALSE(exists(path_));
}

TEST_F(ProbeWriteFileTest, NeverFollowsAPlantedSymlink) {
  ASSERT_EQ(::symlink(target_.c_str(), path_.c_str()), 0);
  EXPECT_EQ(probeWriteFile(path_.c_str()), EEXIST);
  EXPECT_FALSE(exists(target_));
  EXPECT_TRUE(exists(path_));  // not removed either: it was not made by the probe
}

TEST_F(ProbeWriteFileTest, LeavesAPlantedFileAlone) {
  { std::ofstream(path_) << "keep"; }
  EXPECT_EQ(probeWriteFile(path_.c_str()), EEXIST);
  std::ifstream in(path_);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

}  // namespace
}  // namespace scriptlet
