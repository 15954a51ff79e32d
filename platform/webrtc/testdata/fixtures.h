// Reads the captured SDP fixtures of this directory in tests (ctest sets ORV_SOURCE_DIR).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orv::webrtc::testdata {

/// The text of platform/webrtc/testdata/<name>; empty when it cannot be read.
inline std::string fixture(const std::string& name) {
  const char* root = std::getenv("ORV_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/platform/webrtc/testdata/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orv::webrtc::testdata
