// preview_verdict: the preview's rules fed with facts from the request, settle-gate
// sequences, and two timed races between a capture start and its failure or stop, run
// on throw-away streams that no registry of the process holds.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "base/dispatch/pool.h"
#include "base/dispatch/timer.h"
#include "base/text/hex.h"
#include "pilotd/preview/frame_record.h"
#include "pilotd/preview/preview_fence.h"
#include "pilotd/preview/preview_gate.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/preview/preview_size.h"
#include "pilotd/preview/preview_verdict.h"

namespace pilotd {

using orv::json::Value;

namespace {

// Reads two digits per byte in either case, so "0aFF" gives 10 and 255. An odd length or any other
// character, a space included, gives nothing at all rather than the bytes read so far; empty text
// gives an empty result, which is not a failure.
std::optional<Bytes> hexData(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// "live", "minimized" (where the section knows it) or anything else as redacted.
PreviewVerdict verdictFrom(const Value* v, bool knowsMinimized) {
  if (v && v->is_string()) {
    if (*v == "live") return PreviewVerdict::live();
    if (knowsMinimized && *v == "minimized") return PreviewVerdict::minimized();
  }
  // A missing item or one that is not a string ends here too, so unreadable input is never taken
  // for live.
  return PreviewVerdict::redacted();
}

// An ended verdict carries its reason after the colon; the other kinds are named by their state
// alone.
std::string verdictText(const PreviewVerdict& v) {
  if (v.kind == PreviewVerdict::Kind::ended) return "ended:" + v.reason;
  return std::string(v.state());
}

bool isBool(const Value& v) { return v.is_boolean(); }
bool isNumber(const Value& v) { return orv::json::asNumber(v).has_value(); }

// Booleans of an entry that must be exactly n of them.
std::optional<std::vector<bool>> bools(const Value& entry, std::size_t n) {
  if (!entry.is_array() || entry.size() != n) return std::nullopt;
  std::vector<bool> out;
  for (const auto& item : entry) {
    if (!isBool(item)) return std::nullopt;
    out.push_back(item.get<bool>());
  }
  return out;
}

// Works in two passes because there are two kinds of bad input. An entry that is no list, or an
// item that is no boolean, voids the whole section with null; an entry of booleans with the wrong
// length only turns its own answer into "bad", so answers keep the positions of their entries.
Value decisions(const Value& list) {
  for (const auto& entry : list) {
    if (!entry.is_array()) return nullptr;
    for (const auto& item : entry)
      if (!isBool(item)) return nullptr;
  }
  Value out = Value::array();
  for (const auto& entry : list) {
    // The position of each flag is part of the request's format: the eight booleans are read in
    // the order of the fields below.
    auto b = bools(entry, 8);
    if (!b) {
      out.push_back("bad");
      continue;
    }
    out.push_back(verdictText(previewDecision({.appRunning = (*b)[0],
                                               .denied = (*b)[1],
                                               .allowed = (*b)[2],
                                               .windowGone = (*b)[3],
                                               .locked = (*b)[4],
                                               .minimized = (*b)[5],
                                               .browser = (*b)[6],
                                               .pageAllowed = (*b)[7]})));
  }
  return out;
}

Value windowChecks(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    // The length is checked before any item is read, and isNumber() here is what allows the
    // unchecked dereference below.
    if (!e.is_array() || e.size() != 4 || !isBool(e[0]) || !isBool(e[1]) || !isBool(e[2]) ||
        !isNumber(e[3])) {
      out.push_back("bad");
      continue;
    }
    // A negative number is how a request says that there was no unlock: -1 becomes an empty
    // sinceUnlock, while 0 is passed on as a real time.
    const double since = *orv::json::asNumber(e[3]);
    out.push_back(rawValue(previewWindowCheck(
        {.locked = e[0].get<bool>(),
         .axInvalid = e[1].get<bool>(),
         .rebound = e[2].get<bool>(),
         .sinceUnlock = since < 0 ? std::nullopt : std::optional<double>(since)})));
  }
  return out;
}

Value startCaptures(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    if (!e.is_array() || e.size() != 5 || !isBool(e[0]) || !isBool(e[1]) || !isBool(e[2]) ||
        !isBool(e[3]) || !isNumber(e[4])) {
      // A malformed entry gets the same answer as a start the rule refuses, which keeps the list
      // purely boolean.
      out.push_back(false);
      continue;
    }
    out.push_back(previewShouldStartCapture({.locked = e[0].get<bool>(),
                                             .minimized = e[1].get<bool>(),
                                             .hasTarget = e[2].get<bool>(),
                                             .starting = e[3].get<bool>(),
                                             .sinceLastStart = *orv::json::asNumber(e[4])}));
  }
  return out;
}

Value redactReasons(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    if (!e.is_array() || e.size() != 3 || !e[0].is_string() || !e[1].is_string() || !isBool(e[2])) {
      out.push_back("bad");
      continue;
    }
    // Neither verdict may be "minimized" in this section: that word reads as redacted, as any
    // unknown word does.
    out.push_back(previewRedactReason(verdictFrom(&e[0], false), verdictFrom(&e[1], false),
                                      e[2].get<bool>()));
  }
  return out;
}

// One gate serves the whole list, so the entries are successive steps and each answer can depend
// on the ones before it. Splitting or reordering a sequence changes its answers. The items are
// verdict, browser, capture time, current time and kind of step.
Value gateSteps(const Value& list) {
  PreviewGate gate;
  Value out = Value::array();
  for (const auto& e : list) {
    // Gives a null pointer for an item past the end or an entry that is no list, so short steps
    // fall back to defaults: redacted, no browser, no capture time and time 0.
    const auto item = [&](std::size_t i) -> const Value* {
      return e.is_array() && e.size() > i ? &e[i] : nullptr;
    };
    const PreviewVerdict verdict = verdictFrom(item(0), true);
    const bool browser = item(1) && item(1)->is_boolean() && item(1)->get<bool>();
    const std::optional<double> captured = item(2) ? orv::json::asNumber(*item(2)) : std::nullopt;
    const double now = item(3) ? orv::json::asNumber(*item(3)).value_or(0) : 0;
    const std::string kind = item(4) && item(4)->is_string() ? item(4)->get<std::string>() : "";
    PreviewVerdict result;
    // "tick" observes with nothing at stake and "pre" with a picture at stake. Any other kind, a
    // missing one included, applies the verdict to a picture, and only that path uses the capture
    // time.
    if (kind == "tick") {
      result = gate.observe(verdict, browser, now, PreviewGate::Stake::nothing);
    } else if (kind == "pre") {
      result = gate.observe(verdict, browser, now, PreviewGate::Stake::picture);
    } else {
      result = gate.apply(verdict, browser, captured, now);
    }
    out.push_back(std::string(result.state()));
  }
  return out;
}

Value fences(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    auto b = bools(e, 3);
    // Entries that are not exactly three booleans are answered false and keep their place in the
    // list.
    out.push_back(b ? previewFenced((*b)[0], (*b)[1], (*b)[2]) : false);
  }
  return out;
}

Value freshes(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) {
      out.push_back(false);
      continue;
    }
    // Unlike in the redact reasons, "minimized" is a verdict of its own on both sides here.
    out.push_back(previewFreshShows(verdictFrom(&e[0], true), verdictFrom(&e[1], true)));
  }
  return out;
}

// The size section; nothing when it cannot be answered.
std::optional<Value> sizeOf(const Value& list) {
  if (!list.is_array() || list.size() != 4) return std::nullopt;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = orv::json::asNumber(list[i]);
    if (!v) return std::nullopt;
    n[i] = *v;
  }
  // Fractions are dropped before the range check, so 640.9 counts as 640.
  const double edge = std::trunc(n[3]);
  // Written as a negated range so that NaN, for which both comparisons are false, is turned away
  // too. Converting a double outside int's range would be undefined behaviour.
  if (!(edge >= std::numeric_limits<int>::min() && edge <= std::numeric_limits<int>::max()))
    return std::nullopt;
  const PreviewSize s = previewSize(n[0], n[1], n[2], static_cast<int>(edge));
  return Value::array({s.width, s.height});
}

// A starter that completes `after` later with neither a capture nor an error.
PreviewStream::Starter emptyCompletionAfter(orv::dispatch::Duration after) {
  // The completion is copied into the timer's closure and called from the global pool, so it can
  // arrive after the waiting caller has given up. That late arrival is what the races are built
  // on.
  return [after](PreviewStream&, PreviewStream::StartCompletion completion) {
    orv::dispatch::after(after, orv::dispatch::global(),
                         [completion] { completion(nullptr, std::nullopt); });
  };
}

// Each race gets a registry of its own, so it takes no place from the running previews.
std::shared_ptr<PreviewStream> raceStream(const std::shared_ptr<PreviewEnv>& env,
                                          const std::string& id) {
  const OpContext ctx(Value{{"actor", {{"id", "selftest"}}}, {"allowed_bundle_ids", {"x"}}});
  PreviewStream::Target target;
  target.id = id;
  target.display = true;
  return PreviewStream::create(env, std::make_shared<PreviewRegistry>(), std::move(target), ctx, 5,
                               640);
}

// The start fails before its completion arrives: the wait gives up after 100 ms, the completion
// comes at about 400 ms. What is reported is whether that late completion still changed the
// abandoned stream.
Value startFault(const std::shared_ptr<PreviewEnv>& env) {
  auto stream = raceStream(env, "fault");
  stream->setStarter(emptyCompletionAfter(std::chrono::milliseconds(400)));
  const bool timedOut = stream->startCaptureWaiting(std::chrono::milliseconds(100)).has_value();
  if (timedOut) abandonStart(stream);
  // With the 100 ms already waited this reaches about 900 ms, well past the completion at 400 ms.
  // A shorter sleep could read the state before the race has happened.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  bool capturing = false;
  bool ended = false;
  // The state is read on the stream's own queue, and sync() returns only once both locals are set,
  // which makes capturing them by reference sound.
  stream->q()->sync([&] {
    capturing = stream->isCapturing();
    ended = stream->isEnded();
  });
  return {{"timed_out", timedOut}, {"capturing_after", capturing}, {"ended_after", ended}};
}

// The stop comes at about 100 ms, while the start is still waiting for a completion due at 300 ms;
// the 2 s limit is long enough not to interfere.
Value stopDuringStart(const std::shared_ptr<PreviewEnv>& env) {
  auto stream = raceStream(env, "stopped");
  stream->setStarter(emptyCompletionAfter(std::chrono::milliseconds(300)));
  orv::dispatch::after(std::chrono::milliseconds(100), orv::dispatch::global(), [stream] {
    // The timer fires on the global pool, so finish() is passed on to the stream's queue. Both
    // closures hold the stream by shared pointer and keep it alive until then.
    stream->q()->async([stream] { stream->finish("stopped", PreviewStream::EndEvent::silent); });
  });
  const bool startFailed = stream->startCaptureWaiting(std::chrono::seconds(2)).has_value();
  bool refused = false;
  try {
    // Called even when the start has reported a failure, since the answer lists both facts
    // separately: whether the wait failed and whether acceptance threw.
    acceptStarted(stream);
  } catch (const HelperError&) {
    refused = true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  bool capturing = false;
  stream->q()->sync([&] { capturing = stream->isCapturing(); });
  return {{"start_failed", startFailed}, {"refused", refused}, {"capturing_after", capturing}};
}

// An empty outer list passes, so its section is answered with an empty list instead of being left
// out.
bool listOfLists(const Value* v) {
  if (!v || !v->is_array()) return false;
  for (const auto& e : *v)
    if (!e.is_array()) return false;
  return true;
}

}  // namespace

// Sections are independent: each is answered under its own key when the request holds it in the
// right form and is otherwise mostly left out, so one request can ask for any mix. The two race
// sections sleep on the calling thread, startFault() for about 0.9 s.
Value PreviewOps::doPreviewVerdict(const Value& request) {
  Value out = Value::object();
  const auto key = [&](const char* name) { return orv::json::find(request, name); };

  if (const Value* header = key("header"); header && header->is_object()) {
    Bytes payload;
    if (auto hex = orv::json::getString(request, "payload_hex"))
      payload = hexData(*hex).value_or(Bytes{});
    auto record = frameRecord(*header, payload);
    out["record_hex"] = record ? orv::text::hexText(*record) : "";
  }
  if (const Value* avcc = key("avcc_hex"); avcc && avcc->is_string()) {
    // The value is limited to int's range before the cast, because narrowing could turn a huge
    // number into a plausible one: 4294967300 would become 4. When absent, the length is 4.
    const int lengthSize = static_cast<int>(std::clamp<std::int64_t>(
        orv::json::getInt(request, "length_size").value_or(4), std::numeric_limits<int>::min(),
        std::numeric_limits<int>::max()));
    auto bytes = hexData(avcc->get<std::string>());
    std::optional<Bytes> converted = bytes ? annexB(*bytes, lengthSize) : std::nullopt;
    // Null says that the bytes were unreadable or could not be converted; a missing key says that
    // the section was not asked for.
    out["annexb_hex"] = converted ? Value(orv::text::hexText(*converted)) : Value(nullptr);
  }
  if (const Value* v = key("decisions"); listOfLists(v)) {
    Value answer = decisions(*v);
    // The null that decisions() gives for a voided section leaves the key out.
    if (!answer.is_null()) out["decisions"] = answer;
  }
  if (const Value* v = key("window_checks"); v && v->is_array()) out["window_checks"] = windowChecks(*v);
  if (const Value* v = key("start_capture"); v && v->is_array()) out["start_capture"] = startCaptures(*v);
  if (const Value* v = key("redact_reasons"); v && v->is_array())
    out["redact_reasons"] = redactReasons(*v);
  if (const Value* v = key("gate"); v && v->is_array()) out["gate"] = gateSteps(*v);
  if (const Value* v = key("fence"); v && v->is_array()) out["fence"] = fences(*v);
  if (const Value* v = key("fresh"); v && v->is_array()) out["fresh"] = freshes(*v);
  if (const Value* v = key("start_fault"); v && v->is_boolean() && v->get<bool>())
    out["start_fault"] = startFault(env_);
  if (const Value* v = key("stop_during_start"); v && v->is_boolean() && v->get<bool>())
    out["stop_during_start"] = stopDuringStart(env_);
  if (const Value* v = key("size")) {
    // No type check is needed before this call, as sizeOf() turns away anything but four numbers.
    if (auto size = sizeOf(*v)) out["size"] = *size;
  }
  if (const Value* v = key("clamp_fps"); v && v->is_array()) {
    Value list = Value::array();
    for (const auto& e : *v) list.push_back(previewClampFps(orv::json::asWholeNumber(e), 10));
    out["clamp_fps"] = list;
  }
  if (const Value* v = key("clamp_long_edge"); v && v->is_array()) {
    Value list = Value::array();
    for (const auto& e : *v)
      list.push_back(previewClampLongEdge(orv::json::asWholeNumber(e), 1280));
    out["clamp_long_edge"] = list;
  }
  if (const Value* v = key("slots"); v && v->is_array()) {
    Value list = Value::array();
    // One entry that is no integer drops the whole section, max_streams included, and the answers
    // collected up to then are discarded.
    bool integers = true;
    for (const auto& e : *v) {
      auto n = orv::json::asInt(e);
      if (!n) {
        integers = false;
        break;
      }
      // Counts beyond int cannot leave room; the rest is the registry's own rule.
      list.push_back(*n < kPreviewMaxStreams && previewSlotFree(static_cast<int>(*n), 0));
    }
    if (integers) {
      out["slots"] = list;
      out["max_streams"] = kPreviewMaxStreams;
    }
  }
  return out;
}

}  // namespace pilotd
