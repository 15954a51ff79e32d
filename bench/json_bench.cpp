// Reading a request line and writing replies with the shared JSON policy.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json/json.h"

namespace {

const std::string kRequestLine =
    R"({"actor":{"id":"agent-1"},"allowed_apps":["com.apple.mail","com.apple.Safari"],)"
    R"("id":1742,"max_nodes":500,"op":"ax_snapshot","target":"com.apple.mail",)"
    R"("url_policy":{"enforce":true,"policy_blocked_domains":["bank.example","mail.example"]}})";

// A screenshot reply of about 300 KB: a base64 image and a few small fields.
std::string screenshotReply() {
  orv::json::Value reply = orv::json::Value::object();
  reply["id"] = 1742;
  reply["ok"] = true;
  std::string png;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The step 7919 is 47 modulo 64 and odd, so the index visits all 64 letters before repeating (0,
  // 47, 30: "Ave..."). The text is the same in each run, ends at exactly 300000 characters, and
  // holds none that JSON must escape.
  for (std::size_t i = 0; png.size() < 300000; ++i) png += alphabet[(i * 7919) % 64];
  reply["result"] = {{"image_base64", png}, {"width", 1440}, {"height", 900}, {"scale", 2.0}};
  return orv::json::dump(reply);
}

void parseRequestLine(benchmark::State& state) {
  // The parsed value is also destroyed inside the loop, so the time includes freeing it.
  for (auto _ : state) benchmark::DoNotOptimize(orv::json::parseObject(kRequestLine));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRequestLine.size()));
}
BENCHMARK(parseRequestLine);

void dumpRequestLine(benchmark::State& state) {
  // Parsed once before the loop, so that only dumping is timed. The dereference relies on the line
  // being a valid JSON object.
  const orv::json::Value v = *orv::json::parseObject(kRequestLine);
  for (auto _ : state) benchmark::DoNotOptimize(orv::json::dump(v));
}
BENCHMARK(dumpRequestLine);

void parseReply300K(benchmark::State& state) {
  // Built outside the timed loop, because making the image text and dumping it would otherwise
  // count as parsing.
  const std::string text = screenshotReply();
  for (auto _ : state) benchmark::DoNotOptimize(orv::json::parseObject(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseReply300K);

void dumpReply300K(benchmark::State& state) {
  const std::string text = screenshotReply();
  const orv::json::Value v = *orv::json::parseObject(text);
  for (auto _ : state) benchmark::DoNotOptimize(orv::json::dump(v));
  // `text` came from the same dump, so its size serves as the bytes written per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(dumpReply300K);

}  // namespace
