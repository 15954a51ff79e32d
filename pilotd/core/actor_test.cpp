/*
 * Pins the two steps from a request to an actor's tag: hashing an id into a short tag, and
 * accepting an actor only when its id is usable. Expected tags are written out as literals, so a
 * change to the hash, the modulus or the digit order fails here. The last check joins both steps
 * on one parsed request.
 */
#include "pilotd/core/actor.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

TEST(ActorTag, HashesTheIdIntoAShortBase36Tag) {
  const struct {
    std::string id;
    std::string tag;
  } cases[] = {
      {"agent-1", "a2qe1s"},
      {"agent-6", "anlwl"},  // four digits: never padded
      // FNV-1a of no bytes is the offset basis: 2166136261 % 36^5 = 49820101.
      {"", "atntfp"},
      // Multi-byte UTF-8 is hashed byte by byte ("\u00e9").
      {"\xc3\xa9", "ahtmm9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(actorTag(c.id), c.tag);
    // The modulus 36^5 leaves at most 60466175, which is "zzzzz" in base 36; with the leading "a"
    // that makes six characters.
    EXPECT_LE(c.tag.size(), 6u);
  }
}

TEST(OpActor, OnlyANonEmptyStringIdMakesAnActor) {
  using orv::json::Value;
  const struct {
    const char* request;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"actor":{"id":"agent-1"}})", "agent-1"},
      {R"({"actor":{"id":"agent-1","name":"x"}})", "agent-1"},
      {R"({})", std::nullopt},
      {R"({"actor":{"id":""}})", std::nullopt},
      {R"({"actor":{"id":5}})", std::nullopt},
      {R"({"actor":{"id":null}})", std::nullopt},
      {R"({"actor":{}})", std::nullopt},
      {R"({"actor":"agent-1"})", std::nullopt},
      {R"({"actor":["agent-1"]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto actor = opActor(Value::parse(c.request));
    // Fatal on a mismatch, so `*c.id` below is read only when the row has an id.
    ASSERT_EQ(actor.has_value(), c.id.has_value());
    if (actor) {
      EXPECT_EQ(actor->id, *c.id);
    }
  }
  EXPECT_EQ(opActor(Value::parse(R"({"actor":{"id":"agent-1"}})"))->tag(), "a2qe1s");
}

}  // namespace
}  // namespace pilotd
