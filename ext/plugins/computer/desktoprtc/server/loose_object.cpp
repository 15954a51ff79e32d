#include "ext/plugins/computer/desktoprtc/server/loose_object.h"

#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {

LooseObject::LooseObject(const orv::json::Value& v) : v_(v), ok_(v.is_object()) {}

const orv::json::Value* LooseObject::lookup(std::string_view name,
                                            bool (*fit)(const orv::json::Value&)) {
  if (!v_.is_object()) return nullptr;
  const orv::json::Value* found = nullptr;
  for (auto it = v_.begin(); it != v_.end(); ++it) {
    if (it.value().is_null() || !equalFold(it.key(), name)) continue;
    if (!fit(it.value())) {
      ok_ = false;
      return nullptr;
    }
    found = &it.value();
  }
  return found;
}

std::optional<std::string> LooseObject::string(std::string_view name) {
  const auto* v = lookup(name, [](const orv::json::Value& x) { return x.is_string(); });
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> LooseObject::integer(std::string_view name) {
  const auto* v =
      lookup(name, [](const orv::json::Value& x) { return orv::json::asInt(x).has_value(); });
  if (!v) return std::nullopt;
  return orv::json::asInt(*v);
}

std::optional<bool> LooseObject::boolean(std::string_view name) {
  const auto* v = lookup(name, [](const orv::json::Value& x) { return x.is_boolean(); });
  if (!v) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::vector<const orv::json::Value*>> LooseObject::array(std::string_view name) {
  const auto* v = lookup(name, [](const orv::json::Value& x) { return x.is_array(); });
  if (!v) return std::nullopt;
  std::vector<const orv::json::Value*> out;
  for (const auto& item : *v) out.push_back(&item);
  return out;
}

}  // namespace peerwire
