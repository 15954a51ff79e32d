#include "ext/plugins/computer/desktoprtc/server/loose_object.h"

#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {

LooseObject::LooseObject(const orv::json::Value& v) : v_(v), ok_(v.is_object()) {}

const orv::json::Value* LooseObject::lookup(std::string_view name) const {
  if (!v_.is_object()) return nullptr;
  const orv::json::Value* found = nullptr;
  for (auto it = v_.begin(); it != v_.end(); ++it) {
    if (!it.value().is_null() && equalFold(it.key(), name)) found = &it.value();
  }
  return found;
}

std::optional<std::string> LooseObject::string(std::string_view name) {
  const auto* v = lookup(name);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    ok_ = false;
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::int64_t> LooseObject::integer(std::string_view name) {
  const auto* v = lookup(name);
  if (!v) return std::nullopt;
  auto n = orv::json::asInt(*v);
  if (!n) ok_ = false;
  return n;
}

std::optional<bool> LooseObject::boolean(std::string_view name) {
  const auto* v = lookup(name);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    ok_ = false;
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::vector<const orv::json::Value*>> LooseObject::array(std::string_view name) {
  const auto* v = lookup(name);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    ok_ = false;
    return std::nullopt;
  }
  std::vector<const orv::json::Value*> out;
  for (const auto& item : *v) out.push_back(&item);
  return out;
}

}  // namespace peerwire
