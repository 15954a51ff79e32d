/*
 * Looks up typed members of a parsed object by a linear scan. Each typed getter hands lookup() a
 * type test and converts the value it returns. Absent and wrongly typed members both come back as
 * nullopt, so a caller has to check ok() after its reads; once false, it stays false.
 */
#include "ext/plugins/computer/desktoprtc/server/loose_object.h"

#include "base/json/json.h"
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {
namespace {

// The reading policy's integer: base/json judges a copy of the number in its own type.
std::optional<std::int64_t> integerOf(const LooseValue& v) {
  if (!v.is_number()) return std::nullopt;
  return orv::json::asInt(orv::json::Value(v));
}

}  // namespace

// Only a reference is kept, so the parsed value must outlive this reader.
LooseObject::LooseObject(const LooseValue& v) : v_(v), ok_(v.is_object()) {}

const LooseValue* LooseObject::lookup(std::string_view name, bool (*fit)(const LooseValue&)) {
  if (!v_.is_object()) return nullptr;
  const LooseValue* found = nullptr;
  for (auto it = v_.begin(); it != v_.end(); ++it) {
    if (it.value().is_null() || !equalFold(it.key(), name)) continue;
    // Reading the integer "id" from {"id":"x","ID":5} fails here, although the last match would
    // fit.
    if (!fit(it.value())) {
      ok_ = false;
      return nullptr;
    }
    found = &it.value();
  }
  return found;
}

std::optional<std::string> LooseObject::string(std::string_view name) {
  const auto* v = lookup(name, [](const LooseValue& x) { return x.is_string(); });
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> LooseObject::integer(std::string_view name) {
  const auto* v = lookup(name, [](const LooseValue& x) { return integerOf(x).has_value(); });
  if (!v) return std::nullopt;
  return integerOf(*v);
}

std::optional<bool> LooseObject::boolean(std::string_view name) {
  const auto* v = lookup(name, [](const LooseValue& x) { return x.is_boolean(); });
  if (!v) return std::nullopt;
  return v->get<bool>();
}

// The pointers lead into the parsed value and hold only while it lives unchanged.
std::optional<std::vector<const LooseValue*>> LooseObject::array(std::string_view name) {
  const auto* v = lookup(name, [](const LooseValue& x) { return x.is_array(); });
  if (!v) return std::nullopt;
  std::vector<const LooseValue*> out;
  for (const auto& item : *v) out.push_back(&item);
  return out;
}

}  // namespace peerwire
