// Actor tags and the reading of a request's actor.
#include "pilotd/core/actor.h"

#include <cstdint>

namespace pilotd {
namespace {

constexpr std::uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr std::uint32_t kFnvPrime = 16777619u;
// 36^5: keeps a tag at "a" plus at most five base-36 digits.
constexpr std::uint32_t kTagModulus = 60466176u;

}  // namespace

std::string OpActor::tag() const {
  return actorTag(id);
}

std::string actorTag(std::string_view id) {
  std::uint32_t h = kFnvOffsetBasis;
  for (const char c : id) {
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;  // unsigned: wraps modulo 2^32
  }
  std::uint32_t n = h % kTagModulus;
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    n /= 36;
  } while (n != 0);
  return "a" + digits;
}

std::optional<OpActor> opActor(const orv::json::Value& request) {
  const orv::json::Value* actor = orv::json::getObject(request, "actor");
  if (actor == nullptr) return std::nullopt;
  auto id = orv::json::getString(*actor, "id");
  if (!id || id->empty()) return std::nullopt;
  return OpActor{std::move(*id)};
}

}  // namespace pilotd
