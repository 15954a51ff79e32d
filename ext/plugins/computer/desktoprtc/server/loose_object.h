// Reads a JSON object the way the sidecar reads control lines and record headers: key
// names match without regard to letter case, unknown keys are ignored, null counts as
// absent, and a known key whose value has the wrong type fails the whole object. When
// several keys match one name, each of them must have the right type, and the last
// non-null one in the text counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ext/plugins/computer/desktoprtc/server/loose_json.h"

namespace peerwire {

class LooseObject {
 public:
  /// A value that is not an object fails at once.
  explicit LooseObject(const LooseValue& v);

  /// False once any read met a value of the wrong type.
  bool ok() const { return ok_; }

  std::optional<std::string> string(std::string_view name);
  /// An integer under the project's reading policy (a whole float in range counts).
  std::optional<std::int64_t> integer(std::string_view name);
  std::optional<bool> boolean(std::string_view name);
  /// The members of an array; nullopt when absent.
  std::optional<std::vector<const LooseValue*>> array(std::string_view name);

 private:
  /// The last non-null value of a key matching `name`, or nullptr; fails the object
  /// when any non-null value of a matching key does not `fit`.
  const LooseValue* lookup(std::string_view name, bool (*fit)(const LooseValue&));
  const LooseValue& v_;
  bool ok_;
};

}  // namespace peerwire
