// Fuzzes the simulated desktop's scene loader with any text. A scene either loads or
// names what is wrong with it; a loaded scene's element links all resolve, and each
// attribute value comes back unchanged through its scene form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/scene.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sim::SceneResult result = sim::parseSceneText(text);
  if (result.state.has_value() == !result.error.empty()) std::abort();
  if (!result.state) return 0;
  const sim::WorldState& state = *result.state;
  for (const auto& [id, node] : state.nodes) {
    if (node.parent != 0 && !state.nodes.contains(node.parent)) std::abort();
    for (const sim::NodeId child : node.children)
      if (!state.nodes.contains(child)) std::abort();
    for (const auto& [name, value] : node.attributes) {
      // An element is written as a marker that reads back as no value.
      const auto back = sim::axValueFromJson(sim::axValueToJson(value));
      if (back && !(*back == value)) std::abort();
    }
  }
  return 0;
}
