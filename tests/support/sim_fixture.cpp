// Scene loading for tests.
#include "tests/support/sim_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/sim/scene.h"
#include "tests/harness/process.h"

namespace orv::test {

sim::WorldState sceneState(std::string_view sceneText) {
  sim::SceneResult result = sim::parseSceneText(sceneText);
  // Checked before the dereference below, so a scene that fails to parse surfaces as the parser's
  // message.
  if (!result.state) throw std::runtime_error("the test scene does not load: " + result.error);
  return std::move(*result.state);
}

std::string sceneFile(std::string_view name) {
  const std::string path = scenePath(std::string(name));
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the test scene " + path);
  std::ostringstream text;
  // Copies the file unchanged. An empty file sets failbit on `text`, yet str() still returns an
  // empty string, not an error.
  text << in.rdbuf();
  return text.str();
}

}  // namespace orv::test
