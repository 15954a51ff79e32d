/*
 * Drives a real Server against a scripted fake WebRTC stack and checks the JSON lines it writes.
 * The fixture feeds control lines straight into handleLine on the test thread, bypassing the serve
 * loop, while replies to "open" and events arrive from other threads and are awaited in a shared
 * capture. What a test can see is the captured output, the log messages and the state of the fake
 * connections. Gates hold an open just before publication so that races with close, answer and
 * media become repeatable. Plain table tests cover the helpers for slot counts, RTCP, pair kinds
 * and line splitting.
 */
#include "ext/plugins/computer/desktoprtc/server/server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/dispatch/one_shot.h"
#include "ext/plugins/computer/desktoprtc/server/control_lines.h"
#include "tests/fakes/webrtc/fake_stack.h"

namespace peerwire {
namespace {

using orv::json::Value;
using orv::webrtc::FakeGathering;
using orv::webrtc::FakeScript;
using orv::webrtc::PeerConnectionState;
using namespace std::chrono_literals;

const std::string kIdA = "0123456789abcdef0123456789abcdef";
const std::string kIdB = "fedcba9876543210fedcba9876543210";

// Pads the decimal number with zeros to the 32 characters a session id must have: 7 becomes 31
// zeros and a 7. Decimal digits are also valid lowercase hex, so the server accepts the result.
std::string sessionId(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

// Collects output lines; waits for the ones that come from other threads.
class Capture final : public LineWriter {
 public:
  void writeLine(std::string_view line) override {
    std::lock_guard lock(mu_);
    // The view is valid only during the call, so the line is copied. The notify makes waitFor scan
    // the lines again.
    lines_.emplace_back(line);
    cv_.notify_all();
  }
  std::vector<Value> values() {
    std::lock_guard lock(mu_);
    std::vector<Value> out;
    // Dereferences the parse result unchecked, so each captured line has to be valid JSON.
    for (const auto& l : lines_) out.push_back(*orv::json::parse(l));
    return out;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  /// The first line matching `pred`, waiting up to 5 s for it.
  std::optional<Value> waitFor(const std::function<bool(const Value&)>& pred) {
    std::unique_lock lock(mu_);
    std::optional<Value> found;
    // Each wake-up scans from the first line again, so a line written before the call is found
    // too. Lines are not removed, which means a reused reply id would match the older reply: ids
    // have to be unique within a test. `pred` runs with `mu_` held and must not call back into
    // this object.
    cv_.wait_for(lock, 5s, [&] {
      for (const auto& l : lines_) {
        auto v = orv::json::parse(l);
        if (v && pred(*v)) {
          found = *v;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Holds an open just before publication until released.
struct Gate {
  using Signal = orv::dispatch::OneShot<bool>;
  // The one session to hold; opens of other ids pass the hook without waiting.
  std::string id;
  // `reached` is set from the open's task and awaited by the test; `release` goes the other way.
  std::shared_ptr<Signal> reached = Signal::make(), release = Signal::make();
};

// The server keeps references to `out_` and `stack_`, and its log callback uses `logMu_` and
// `logs_`. `server_` is therefore declared last: members are destroyed in reverse order, so it
// goes first and its remaining tasks can still use the others.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : server_(std::make_unique<Server>(out_, options(), stack_)) {}

  Options options() {
    Options o;
    o.gatherTimeout = gatherTimeout_;
    o.logf = [this](const std::string& m) {
      std::lock_guard lock(logMu_);
      logs_.push_back(m);
    };
    return o;
  }
  void remake(std::chrono::milliseconds gatherTimeout) {
    // The old server is destroyed before the new one is built, so the two do not share the stack
    // and the capture at the same time. The stack and its script survive, as do the lines captured
    // so far.
    server_.reset();
    gatherTimeout_ = gatherTimeout;
    server_ = std::make_unique<Server>(out_, options(), stack_);
  }

  // Returns once the line is handled. An "open" has then merely been started on the pool, so its
  // reply has to be awaited with replyTo.
  void send(const Value& v) { server_->handleLine(cancel_, orv::json::dump(v)); }
  // Gives a null Value after 5 s without a reply, besides failing the test, so that a later
  // comparison fails too instead of dereferencing nothing.
  Value replyTo(std::int64_t id) {
    auto v = out_.waitFor([&](const Value& r) { return r.contains("id") && r["id"] == id; });
    EXPECT_TRUE(v) << "no reply to " << id;
    return v.value_or(Value());
  }
  Value open(std::int64_t id, const std::string& session, Value extra = Value::object()) {
    Value req = {{"id", id}, {"op", "open"}, {"session_id", session}, {"profile", "local"}};
    // Fields in `extra` replace the defaults of the same name, which is how a test turns this into
    // a remote open with {"profile", "remote"}.
    for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
    send(req);
    return replyTo(id);
  }
  // Has to be called before the open it should hold is sent, since setHooks takes no lock. The
  // hook keeps a reference, so the gate must outlive every open that can still run it.
  void holdBeforePublish(Gate& gate) {
    server_->setHooks({[&gate](const std::string& id) {
                         if (id != gate.id) return;
                         // Runs in the open's own task. The wait is bounded to 10 s so that a test
                         // which fails before releasing the gate does not block the server's
                         // destructor forever.
                         gate.reached->set(true);
                         (void)gate.release->wait(10s);
                       },
                       nullptr});
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(logMu_);
    return logs_;
  }

  orv::webrtc::FakeStack stack_;
  Capture out_;
  std::chrono::milliseconds gatherTimeout_{5000};
  std::mutex logMu_;
  std::vector<std::string> logs_;
  Cancel cancel_;
  std::unique_ptr<Server> server_;
};

TEST(SlotsFor, Table) {
  // The two extremes check that clamping comes before narrowing to int. Cut to 32 bits first,
  // INT64_MIN would become 0 and give 6, and INT64_MAX would become -1 and give 1.
  const std::pair<std::int64_t, int> cases[] = {
      {0, 6}, {-5, 1}, {100, 12}, {1, 1}, {12, 12}, {13, 12}, {INT64_MIN, 1}, {INT64_MAX, 12}};
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(slotsFor(in), want);
  }
}

TEST_F(ServerTest, LocalOpenClampsSlotsAndOffersLoopbackCandidates) {
  const std::pair<std::int64_t, int> cases[] = {{0, 6}, {-5, 1}, {100, 12}};
  int id = 1;
  for (const auto& [slots, want] : cases) {
    SCOPED_TRACE(slots);
    // A different id per round, because the earlier sessions stay open and a repeated id would be
    // refused.
    const std::string session = sessionId(id);
    Value r = open(id, session, {{"slots", slots}});
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["type"], "offer");
    EXPECT_EQ(r["slots"], want);
    EXPECT_NE(r["sdp"].get<std::string>().find("a=candidate:1 1 udp 2130706431 127.0.0.1"),
              std::string::npos);
    const auto pc = stack_.connections().back();
    const auto ts = pc->fakeTransceivers();
    ASSERT_EQ(ts.size(), static_cast<std::size_t>(want));
    // Local tracks are named from v0 upwards, so the last mid confirms count and numbering
    // together: 12 slots end at "v11".
    EXPECT_EQ(ts.back()->mid(), "v" + std::to_string(want - 1));
    ASSERT_EQ(pc->dataChannels().size(), 1u);
    EXPECT_EQ(pc->dataChannels()[0]->label(), "orv-computer");
    EXPECT_TRUE(pc->configuration().gatherLoopback);
    // The local profile gathers on loopback and filters addresses on both sides: "::1" passes as a
    // local address, while a LAN address is refused as a remote one.
    EXPECT_TRUE(pc->configuration().localAddressFilter("::1"));
    EXPECT_FALSE(pc->configuration().remoteAddressFilter("192.168.1.5"));
    EXPECT_TRUE(pc->configuration().iceServers.empty());
    ++id;
  }
  send({{"id", 50}, {"op", "stats"}});
  EXPECT_EQ(replyTo(50)["sessions"].size(), 3u);
}

TEST_F(ServerTest, ViewerLimitCountsOpeningSessionsAndFreesOnClose) {
  // Seven published sessions leave one place free under kMaxSessions, which is 8.
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(open(i, sessionId(i))["ok"], true);
  Gate gate{sessionId(8)};
  holdBeforePublish(gate);
  send({{"id", 8}, {"op", "open"}, {"session_id", sessionId(8)}, {"profile", "local"}});
  ASSERT_TRUE(gate.reached->wait(5s));
  // Seven published plus the one held at the gate make eight, so the ninth is refused although the
  // eighth has no connection published yet.
  EXPECT_EQ(open(9, sessionId(9))["error"], "VIEWER_LIMIT: too many sessions");
  gate.release->set(true);
  EXPECT_EQ(replyTo(8)["ok"], true);
  send({{"id", 10}, {"op", "close"}, {"session_id", sessionId(3)}});
  EXPECT_EQ(replyTo(10), (Value{{"id", 10}, {"ok", true}}));
  // The close has freed its place by the time its reply is out, so the id refused before now gets
  // in.
  EXPECT_EQ(open(11, sessionId(9))["ok"], true);
}

TEST_F(ServerTest, CloseWhileOpeningFailsTheOpenAndClosesItsConnection) {
  Gate gate{kIdA};
  holdBeforePublish(gate);
  send({{"id", 1}, {"op", "open"}, {"session_id", kIdA}, {"profile", "local"}});
  ASSERT_TRUE(gate.reached->wait(5s));
  // The id is taken from the moment the open starts, not from publication, so a second open of it
  // is refused at once.
  EXPECT_EQ(open(2, kIdA)["error"], "INVALID_SESSION: the session is already open");
  send({{"id", 3}, {"op", "answer"}, {"session_id", kIdA}, {"sdp", "v=0"}});
  // The same half-open session is unknown to "answer", since no connection is published that could
  // take the description.
  EXPECT_EQ(replyTo(3)["error"], "UNKNOWN_SESSION");
  send({{"id", 4}, {"op", "close"}, {"session_id", kIdA}});
  EXPECT_EQ(replyTo(4), (Value{{"id", 4}, {"ok", true}}));
  gate.release->set(true);
  // The close has taken the id out of the table, so the open finds this at publication and fails
  // instead of putting the session back.
  EXPECT_EQ(replyTo(1), (Value{{"error", "CLOSED: the session was closed while it opened"},
                               {"id", 1},
                               {"ok", false}}));
  // Checked right after the reply with no wait, so a failing open has to close its connection
  // before it answers.
  EXPECT_TRUE(stack_.connections().back()->closed());
  EXPECT_EQ(server_->liveCount(), 0u);
  // The id is free again.
  EXPECT_EQ(open(5, kIdA)["ok"], true);
  EXPECT_EQ(open(6, kIdA)["error"], "INVALID_SESSION: the session is already open");
}

TEST_F(ServerTest, OpenWithoutIdStillPublishes) {
  send({{"op", "open"}, {"session_id", kIdA}, {"profile", "local"}});
  // Published without a reply: it shows in "stats" once the open has run.
  bool shown = false;
  // There is no reply to wait for, so this polls for up to 500 rounds of 10 ms, about 5 s. Each
  // round needs a new id because replyTo returns the first match, which would be an old answer.
  for (int id = 100; id < 600 && !shown; ++id) {
    send({{"id", id}, {"op", "stats"}});
    shown = replyTo(id)["sessions"].size() == 1;
    if (!shown) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(open(2, kIdA)["error"], "INVALID_SESSION: the session is already open");
  // A reply to the open would be a line without an id, so an id on each line shows that none was
  // written.
  for (const auto& v : out_.values()) EXPECT_TRUE(v.contains("id"));
}

TEST_F(ServerTest, AnswerRules) {
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  const auto pc = stack_.connections().back();
  // Stops just before the address, so each case supplies its own address and the rest of the line.
  const std::string cand = "a=candidate:1 1 udp 2130706431 ";
  struct Case {
    std::string session, sdp, want;
  };
  // The first six cases are refused and the last one is accepted on the same session, which shows
  // that a refused answer leaves the session able to take another. The limit is 65536 bytes, hence
  // 65537. A link-local address, a .local name and a trailing blank after the type each fail the
  // loopback rule.
  const Case cases[] = {
      {kIdB, "v=0\r\n", "UNKNOWN_SESSION"},
      {kIdA, "", "INVALID_SDP: the answer is empty or too long"},
      {kIdA, std::string(65537, 'x'), "INVALID_SDP: the answer is empty or too long"},
      {kIdA, "v=0\r\n" + cand + "fe80::1 9 typ host\r\n",
       "INVALID_SDP: a local answer may carry only loopback candidates"},
      {kIdA, "v=0\r\n" + cand + "x.local 9 typ host\r\n",
       "INVALID_SDP: a local answer may carry only loopback candidates"},
      {kIdA, "v=0\r\n" + cand + "127.0.0.1 9 typ host \r\n",
       "INVALID_SDP: a local answer may carry only loopback candidates"},
      {kIdA, "v=0\r\n" + cand + "::1 9 typ host\r\n", ""},
  };
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want + " / " + c.sdp.substr(0, 60));
    send({{"id", id}, {"op", "answer"}, {"session_id", c.session}, {"sdp", c.sdp}});
    Value r = replyTo(id++);
    if (c.want.empty()) {
      // `id` was already advanced when the reply was fetched, so the reply carries id - 1.
      EXPECT_EQ(r, (Value{{"id", id - 1}, {"ok", true}}));
    } else {
      EXPECT_EQ(r["error"], c.want);
    }
  }
  ASSERT_TRUE(pc->remoteDescription());
  EXPECT_NE(pc->remoteDescription()->sdp.find("::1"), std::string::npos);
}

TEST_F(ServerTest, AnswerReportsTheStacksFirstErrorLine) {
  FakeScript script;
  // Only the text before the line feed reaches the reply; the second line is cut off.
  script.setRemoteError = "bad answer: line 3\nmore detail";
  stack_.setScript(script);
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  send({{"id", 2}, {"op", "answer"}, {"session_id", kIdA}, {"sdp", "v=0"}});
  EXPECT_EQ(replyTo(2)["error"], "INVALID_SDP: bad answer: line 3");
}

TEST_F(ServerTest, SessionIdsAreExactly32LowerCaseHexDigits) {
  const std::string hex31 = kIdA.substr(1);
  const std::string refused[] = {
      "0123456789ABCDEF0123456789abcdef",  // upper-case hex
      "0123456789abcdef0123456789abcdeg",  // a letter past f
      "z123456789abcdef0123456789abcdef",
      hex31,
      kIdA + "0",
      kIdA + kIdA,
      "",
  };
  int id = 1;
  // Within this loop `sessionId` is the string under test and hides the helper function of that
  // name.
  for (const std::string& sessionId : refused) {
    SCOPED_TRACE(sessionId);
    EXPECT_EQ(open(id++, sessionId)["error"],
              "INVALID_SESSION: session_id must be 32 lowercase hex characters");
  }
  // The id is checked before the stack is used: none of the refused opens made a connection.
  EXPECT_TRUE(stack_.connections().empty());
  EXPECT_EQ(open(id++, "00000000000000000000000000000000")["ok"], true);
}

TEST_F(ServerTest, FailedOpensLeaveNothingBehind) {
  struct Case {
    std::string name;
    FakeScript script;
    std::string want;
  };
  // Each script makes a different step of the open fail, from making the connection to gathering
  // with no candidates.
  FakeScript transceiver, channel, offer, local, none, connection;
  transceiver.transceiverError = "no transceiver";
  channel.dataChannelError = "no channel";
  offer.offerError = "no offer";
  local.setLocalError = "cannot set\nsecond line";
  none.gathering = FakeGathering::NoCandidates;
  connection.connectionError = "no connection";
  const Case cases[] = {
      {"transceiver", transceiver, "INTERNAL: no transceiver"},
      {"data channel", channel, "INTERNAL: no channel"},
      {"offer", offer, "INTERNAL: no offer"},
      {"local description", local, "INTERNAL: cannot set"},
      {"no candidates", none, "NO_CANDIDATES: no ICE candidate was gathered"},
      {"connection", connection, "INTERNAL: no connection"},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stack_.setScript(c.script);
    // Every round opens the same id. Had a failed open left its table entry, the next would get
    // INVALID_SESSION instead of the expected text.
    EXPECT_EQ(open(id, kIdA)["error"], c.want);
    ++id;
    EXPECT_EQ(server_->liveCount(), 0u);
    // Looks at all connections made so far, not just the newest, since a script that fails the
    // connection itself need not add one.
    for (const auto& pc : stack_.connections()) EXPECT_TRUE(pc->closed());
  }
  stack_.setScript({});
  EXPECT_EQ(open(id, kIdA)["ok"], true);
}

TEST_F(ServerTest, GatheringTimesOutOrIsCancelled) {
  // Short, so that the timeout is reached quickly; with the manual script nothing completes the
  // gathering.
  remake(50ms);
  FakeScript manual;
  manual.gathering = FakeGathering::Manual;
  stack_.setScript(manual);
  EXPECT_EQ(open(1, kIdA)["error"], "ICE_TIMEOUT: ICE gathering did not complete");
  // 10 s is longer than the 5 s replyTo waits, so the reply below can come in time only through
  // the cancel, not through the gathering timeout.
  remake(10000ms);
  send({{"id", 2}, {"op", "open"}, {"session_id", kIdA}, {"profile", "local"}});
  cancel_.cancel();
  EXPECT_EQ(replyTo(2)["error"], "context canceled");
  EXPECT_EQ(server_->liveCount(), 0u);
}

TEST_F(ServerTest, OpenAfterShutdownIsRefused) {
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  // Draining stops new opens but leaves the published session alone; closeAll below is what closes
  // its connection.
  server_->drain();
  send({{"id", 2}, {"op", "open"}, {"session_id", kIdB}, {"profile", "local"}});
  EXPECT_EQ(replyTo(2)["error"], "CLOSED: the sidecar is shutting down");
  server_->closeAll();
  EXPECT_TRUE(stack_.connections()[0]->closed());
  EXPECT_EQ(server_->liveCount(), 0u);
}

TEST_F(ServerTest, IceServerCredentialsNeverReachAReply) {
  FakeScript script;
  // The stack's error repeats both user name and credential. Just the credential is replaced in
  // the reply; the rest of the text stays readable.
  script.connectionError = "bad ICE server turn:relay.example (user alice, password s3cr3t!)";
  stack_.setScript(script);
  Value r = open(
      1, kIdA,
      {{"profile", "remote"},
       {"offer_sdp", "v=0\r\n"},
       {"ice_servers",
        {{{"urls", {"turn:relay.example"}}, {"username", "alice"}, {"credential", "s3cr3t!"}}}}});
  EXPECT_EQ(r["error"],
            "INTERNAL: bad ICE server turn:relay.example (user alice, password [redacted])");
  stack_.setScript({});
  // The reply is ignored, as this offer has no video section. What matters is the configuration
  // the stack received.
  open(2, kIdB,
       {{"profile", "remote"},
        {"offer_sdp", "v=0\r\n"},
        {"ice_servers", {{{"urls", {"stun:a"}}, {"username", "u"}, {"credential", "c"}}}}});
  const auto& servers = stack_.connections().back()->configuration().iceServers;
  ASSERT_EQ(servers.size(), 1u);
  // Redaction applies to text going out; the stack itself has to get the real credential or it
  // could not log in to the server.
  EXPECT_EQ(servers[0].credential, "c");
  // Searches without the final "!", so that a partly cut credential in a log message would be
  // found as well.
  for (const auto& l : logs()) EXPECT_EQ(l.find("s3cr3t"), std::string::npos);
}

TEST_F(ServerTest, CredentialsAreRedactedFromTheStacksWordsOnly) {
  struct Case {
    std::string name, profile, credential, stackText, want;
  };
  // A credential is replaced where it stands as a whole word. "N" leaves INTERNAL alone, both in
  // the stack's text and in the server's own prefix, and "conn" leaves "connection" alone. An
  // empty credential must replace nothing, as it would match at every position. The first case
  // shows that a local open redacts too.
  const Case cases[] = {
      {"a single letter", "local", "N", "no INTERNAL connection for N",
       "INTERNAL: no INTERNAL connection for [redacted]"},
      {"a substring of a word", "remote", "conn", "no connection", "INTERNAL: no connection"},
      {"standing whole", "remote", "s3cr3t", "password s3cr3t refused",
       "INTERNAL: password [redacted] refused"},
      {"empty", "remote", "", "password  refused", "INTERNAL: password  refused"},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScript script;
    script.connectionError = c.stackText;
    stack_.setScript(script);
    Value r =
        open(id++, kIdA,
             {{"profile", c.profile},
              {"offer_sdp", "v=0\r\n"},
              {"ice_servers", {{{"urls", {"turn:relay.example"}}, {"credential", c.credential}}}}});
    EXPECT_EQ(r["error"], c.want);
  }
}

// Attribute lines to append to a video section that lists payload type 102: H.264 in packetization
// mode 1 with a constrained baseline profile, the codec the server looks for.
const std::string kH264 =
    "a=rtpmap:102 H264/90000\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n";

TEST_F(ServerTest, RemoteOpenTakesRecvonlyVideoSections) {
  FakeScript script;
  // One candidate hides its host behind an mDNS name, the other shows a raw address; the answer
  // may carry just the first.
  script.candidates = {"a=candidate:1 1 udp 2130706431 1f2e3d4c.local 50000 typ host",
                       "a=candidate:2 1 udp 2130706431 10.0.0.7 50000 typ host"};
  stack_.setScript(script);
  const std::string offer =
      "v=0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a0\r\na=recvonly\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 102\r\na=mid:vid1\r\na=recvonly\r\n" +
      kH264 + "m=video 9 UDP/TLS/RTP/SAVPF 102\r\na=mid:vid2\r\na=recvonly\r\n" + kH264 +
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:dc\r\n"
      "a=candidate:1 1 udp 1 192.168.1.5 9 typ host\r\n"
      "a=candidate:1 1 udp 1 127.0.0.1 9 typ host\r\n"
      "a=candidate:1 1 udp 1 169.254.3.4 9 typ host\r\n"
      "a=candidate:1 1 udp 1 localhost 9 typ host\r\n"
      "a=candidate:1 1 udp 1 fe80::1%en0 9 typ host\r\n";
  Value r = open(1, kIdA, {{"profile", "remote"}, {"slots", 1}, {"offer_sdp", offer}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["type"], "answer");
  EXPECT_EQ(r["mids"], (Value{"vid1"}));
  EXPECT_EQ(r["slots"], 1);
  const std::string sdp = r["sdp"];
  EXPECT_NE(sdp.find("1f2e3d4c.local"), std::string::npos);
  EXPECT_EQ(sdp.find("10.0.0.7"), std::string::npos);

  const auto pc = stack_.connections().back();
  const auto ts = pc->fakeTransceivers();
  // One for audio and two for video; the data channel section has no transceiver.
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_FALSE(ts[0]->stopped());  // audio is left alone
  EXPECT_TRUE(ts[1]->track() != nullptr);
  EXPECT_TRUE(ts[2]->stopped());
  // Loopback and link-local candidates are removed from the offer before the stack gets it. That
  // includes the name "localhost" and an address with a zone suffix, fe80::1%en0.
  const std::string given = pc->remoteDescription()->sdp;
  EXPECT_NE(given.find("192.168.1.5"), std::string::npos);
  for (const char* dropped : {"127.0.0.1", "169.254.3.4", "localhost", "fe80::1"}) {
    EXPECT_EQ(given.find(dropped), std::string::npos) << dropped;
  }
  // Follows from the fixture's options, which leave noRemoteMDNS and remoteLoopback false.
  EXPECT_EQ(pc->configuration().mdns, orv::webrtc::MdnsMode::QueryAndGather);
  EXPECT_FALSE(pc->configuration().gatherLoopback);
  EXPECT_FALSE(pc->configuration().remoteAddressFilter("127.0.0.1"));
  EXPECT_TRUE(pc->configuration().remoteAddressFilter("192.168.1.5"));
}

TEST_F(ServerTest, RemoteOpenRefusals) {
  struct Case {
    std::string name, offer, want;
    std::vector<std::string> candidates;
  };
  // Candidates that would be accepted, so the first four cases fail because of their offer; the
  // last case uses the raw address to get past the offer and fail on gathering.
  const std::vector<std::string> mdns = {"a=candidate:1 1 udp 1 ab.local 9 typ host"};
  const std::vector<std::string> raw = {"a=candidate:1 1 udp 1 10.0.0.7 9 typ host"};
  // "sendrecv video" has no direction line because SDP defaults to sendrecv. VP8 in a recvonly
  // section gets the codec error rather than the missing m-line one.
  const Case cases[] = {
      {"empty offer", "", "INVALID_SDP: the offer is empty or too long", mdns},
      {"sendrecv video", "v=0\r\nm=video 9 X 102\r\na=mid:0\r\n" + kH264,
       "INVALID_SDP: the offer has no recvonly video m-line the sidecar can send H.264 on", mdns},
      {"sendonly video", "v=0\r\nm=video 9 X 102\r\na=mid:0\r\na=sendonly\r\n" + kH264,
       "INVALID_SDP: the offer has no recvonly video m-line the sidecar can send H.264 on", mdns},
      {"vp8 only", "v=0\r\nm=video 9 X 96\r\na=mid:0\r\na=recvonly\r\na=rtpmap:96 VP8/90000\r\n",
       "INVALID_SDP: the offer has no H.264 packetization-mode=1 constrained baseline codec", mdns},
      {"only raw host candidates", "v=0\r\nm=video 9 X 102\r\na=mid:0\r\na=recvonly\r\n" + kH264,
       "NO_CANDIDATES: no ICE candidate without a raw host address was gathered (mDNS "
       "unavailable?)",
       raw},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScript script;
    script.candidates = c.candidates;
    stack_.setScript(script);
    EXPECT_EQ(open(id++, kIdA, {{"profile", "remote"}, {"offer_sdp", c.offer}})["error"], c.want);
    EXPECT_EQ(server_->liveCount(), 0u);
  }
}

TEST_F(ServerTest, SamplesReachPublishedTracksOnly) {
  Gate gate{kIdB};
  ASSERT_EQ(open(1, kIdA, {{"slots", 12}})["ok"], true);
  holdBeforePublish(gate);
  send({{"id", 2}, {"op", "open"}, {"session_id", kIdB}, {"profile", "local"}});
  ASSERT_TRUE(gate.reached->wait(5s));
  // A start code and a three-byte unit, 7 bytes in all; the size is used for the byte count below.
  const std::vector<std::uint8_t> au = {0, 0, 0, 1, 0x65, 1, 2};
  struct Case {
    std::string session;
    std::int64_t slot;
    bool lands;
  };
  // The slots run from 0 to 11 here, so 12 and -1 fall just outside. kIdB is still held before
  // publication and sessionId(7) was never opened; samples for them are dropped.
  const Case cases[] = {{kIdA, 0, true},   {kIdA, 11, true}, {kIdA, 12, false},
                        {kIdA, -1, false}, {kIdB, 0, false}, {sessionId(7), 0, false}};
  for (const auto& c : cases) server_->writeSample(c.session, c.slot, au, 40ms);
  gate.release->set(true);
  replyTo(2);
  const auto tracks = stack_.tracks();
  // Twelve tracks for kIdA, then the default six for kIdB, which therefore has indices 12 to 17.
  ASSERT_EQ(tracks.size(), 18u);
  EXPECT_EQ(tracks[0]->samples().size(), 1u);
  EXPECT_EQ(tracks[0]->samples()[0].duration, 40ms);
  EXPECT_EQ(tracks[11]->samples().size(), 1u);
  for (std::size_t i = 12; i < 18; ++i) EXPECT_TRUE(tracks[i]->samples().empty());
  // The next sample fails in the track, so it must not be counted in bytes_sent.
  tracks[1]->failWrites("gone");
  server_->writeSample(kIdA, 1, au, 40ms);
  send({{"id", 3}, {"op", "stats"}});
  Value stats = replyTo(3)["sessions"];
  for (auto& s : stats) {
    if (s["session_id"] == kIdA) {
      // Two samples landed, in slots 0 and 11, so 2 * 7 = 14 bytes; the failed write and the
      // dropped samples add nothing.
      EXPECT_EQ(s["bytes_sent"], 2 * au.size());
      EXPECT_EQ(s["state"], "new");
      EXPECT_EQ(s["pair"], "none");
    }
  }
}

TEST_F(ServerTest, StateEventsAndFailedConnections) {
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  auto pc = stack_.connections().back();
  pc->setState(PeerConnectionState::Connected);
  EXPECT_TRUE(out_.waitFor([](const Value& v) {
    return v == Value{{"event", "state"}, {"session_id", kIdA}, {"state", "connected"}};
  }));
  pc->setState(PeerConnectionState::Failed);
  EXPECT_TRUE(out_.waitFor([](const Value& v) {
    return v == Value{{"event", "state"}, {"session_id", kIdA}, {"state", "closed"}};
  }));
  // Checked without a wait, so on a failure the connection has to be closed before the "closed"
  // event is written.
  EXPECT_TRUE(pc->closed());
  EXPECT_EQ(open(2, kIdA)["ok"], true);  // the failed session left the table
}

TEST_F(ServerTest, AConnectionTheViewerEndedIsClosed) {
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  auto pc = stack_.connections().back();
  pc->setState(PeerConnectionState::Connected);
  pc->setState(PeerConnectionState::Closed);  // the viewer's close_notify
  EXPECT_TRUE(out_.waitFor([](const Value& v) {
    return v == Value{{"event", "state"}, {"session_id", kIdA}, {"state", "closed"}};
  }));
  // Here the stack reports the end itself, so the event can come before the server has closed its
  // side. This polls for up to 5 s.
  for (int i = 0; i < 500 && !pc->closed(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(pc->closed()) << "its transports are freed";
  EXPECT_EQ(open(2, kIdA)["ok"], true);  // the session left the table
  int closedEvents = 0;
  // Replies and other events have no "state" and yield "", so they count as zero. The viewer's
  // close and the server's own close after it must give one event between them.
  for (const auto& v : out_.values()) closedEvents += v.value("state", "") == "closed";
  EXPECT_EQ(closedEvents, 1);
}

TEST_F(ServerTest, LateStatesOfAReplacedSessionAreNotReported) {
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  auto first = stack_.connections().back();
  send({{"id", 2}, {"op", "close"}, {"session_id", kIdA}});
  replyTo(2);
  // Waits for the first session's last event, which would otherwise arrive after the line count is
  // taken and spoil the comparison.
  ASSERT_TRUE(out_.waitFor([](const Value& v) {
    return v == Value{{"event", "state"}, {"session_id", kIdA}, {"state", "closed"}};
  }));
  ASSERT_EQ(open(3, kIdA)["ok"], true);
  const auto before = out_.lines().size();
  first->setState(PeerConnectionState::Connected);  // closed already: no callback at all
  // Lets callbacks still queued run first, so that an unchanged line count really means nothing
  // was reported.
  first->flush();
  EXPECT_EQ(out_.lines().size(), before);
}

TEST_F(ServerTest, DataChannelEventsRateLimitAndSend) {
  // A clock that stands still until the test moves it, so the rate limit does not depend on how
  // fast the test runs.
  auto now = std::chrono::steady_clock::time_point(1000s);
  server_->setClock([&now] { return now; });
  ASSERT_EQ(open(1, kIdA)["ok"], true);
  auto pc = stack_.connections().back();
  auto dc = pc->dataChannels()[0];
  // Sent before the channel is open, so it is dropped and not kept for later: "early" is missing
  // from the sent list below.
  send({{"op", "dc_send"}, {"session_id", kIdA}, {"data", "early"}});
  dc->open();
  pc->flush();
  EXPECT_TRUE(out_.waitFor([](const Value& v) { return v.value("event", "") == "dc_open"; }));
  for (int i = 0; i < 60; ++i) dc->receive({true, "m" + std::to_string(i)});
  dc->receive({false, "binary"});
  dc->receive({true, std::string(65537, 'x')});
  // All messages so far must be handled at the old time, so the queue is emptied before the clock
  // moves on.
  pc->flush();
  now += 20ms;
  dc->receive({true, "after"});
  pc->flush();
  int messages = 0;
  for (const auto& v : out_.values()) messages += v.value("event", "") == "dc_message";
  // 50 of the 60 messages pass while the clock stands still, and 20 ms later there is room for one
  // more, "after". The binary message and the one of 65537 bytes add nothing.
  EXPECT_EQ(messages, 51);
  send({{"id", 9}, {"op", "dc_send"}, {"session_id", kIdA}, {"data", "hi"}});
  send({{"op", "dc_send"}, {"session_id", kIdA}, {"data", std::string(65537, 'x')}});
  EXPECT_EQ(dc->sent(), (std::vector<std::string>{"hi"}));
  // "dc_send" gets no reply even when it carries an id.
  for (const auto& v : out_.values()) EXPECT_NE(v.value("id", 0), 9);
  // The viewer closes the channel: the Hub is told, and nothing is sent on it any more.
  dc->closeByPeer();
  EXPECT_TRUE(out_.waitFor([](const Value& v) {
    return v == Value{{"event", "dc_close"}, {"session_id", kIdA}};
  }));
  send({{"op", "dc_send"}, {"session_id", kIdA}, {"data", "late"}});
  EXPECT_EQ(dc->sent(), (std::vector<std::string>{"hi"}));
}

TEST_F(ServerTest, MalformedLinesAreLoggedAndNotAnswered) {
  // An empty line, text that is not JSON, and fields of the wrong type: a number as op, a string
  // as id, a fraction as slots. Each drops the whole line, even where a usable id could be read.
  const std::string lines[] = {"", "nope", R"({"id":1,"op":7})", R"({"id":"2","op":"stats"})",
                               R"({"id":3,"op":"stats","slots":1.5})"};
  std::vector<std::string> want;
  for (const auto& l : lines) {
    server_->handleLine(cancel_, l);
    // The log gives the length alone, so the content of a control line does not end up in it.
    want.push_back("desktoprtc: dropping a malformed control line (" + std::to_string(l.size()) +
                   " bytes)");
  }
  EXPECT_TRUE(out_.lines().empty());
  EXPECT_EQ(logs(), want);
  EXPECT_EQ(want[0], "desktoprtc: dropping a malformed control line (0 bytes)");
}

TEST_F(ServerTest, IllFormedTextAndRepeatedKeysAreAnswered) {
  // A lone surrogate and a raw 0xff byte both become U+FFFD instead of making the line malformed.
  // Keys match without regard to case and the last one wins: id 3 ends with "x", id 4 with
  // "stats".
  const std::string lines[] = {
      R"({"id":1,"op":"\ud800"})",
      "{\"id\":2,\"op\":\"\xff\"}",
      R"({"id":3,"OP":"stats","op":"x"})",
      R"({"id":4,"op":"x","OP":"stats"})",
  };
  for (const auto& l : lines) server_->handleLine(cancel_, l);
  const std::vector<Value> want = {
      {{"error", "unknown op \"\uFFFD\""}, {"id", 1}, {"ok", false}},
      {{"error", "unknown op \"\uFFFD\""}, {"id", 2}, {"ok", false}},
      {{"error", "unknown op \"x\""}, {"id", 3}, {"ok", false}},
      {{"id", 4}, {"ok", true}, {"sessions", Value::array()}},
  };
  EXPECT_EQ(out_.values(), want);
  EXPECT_TRUE(logs().empty());
}

TEST(KeyframeRequested, Table) {
  // The length field counts 32-bit words minus one: 1 means 8 bytes here, 2 means 12 bytes below.
  // The low five bits of the first byte hold the format, 1 for a picture loss and 4 for a
  // full-intra request, both in packet type 206.
  const std::vector<std::uint8_t> senderReport = {0x80, 200, 0, 1, 0, 0, 0, 1};
  const std::vector<std::uint8_t> pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
  const std::vector<std::uint8_t> fir = {0x84, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
  // Has the same format number as the picture loss, so the packet type, 205 against 206, is what
  // tells them apart.
  const std::vector<std::uint8_t> nack = {0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
  auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  std::vector<std::uint8_t> badVersion = senderReport;
  // Changes the version in the top two bits from 2 to 1. Parsing stops there, so the picture loss
  // behind it is not seen.
  badVersion[0] = 0x40;
  std::vector<std::uint8_t> tooLong = senderReport;
  // Claims (9 + 1) * 4 = 40 bytes where the joined input has 20, so the length runs past the end.
  tooLong[3] = 9;
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool want;
  };
  const Case cases[] = {
      {"report then pli", join({senderReport, pli}), true},
      {"fir", fir, true},
      {"nack", nack, false},
      {"bad version first", join({badVersion, pli}), false},
      {"length past the end", join({tooLong, pli}), false},
      {"short", {0x81, 206}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyframeRequested(c.bytes), c.want);
  }
}

TEST_F(ServerTest, PictureLossBecomesAKeyframeEvent) {
  ASSERT_EQ(open(1, kIdA, {{"slots", 2}})["ok"], true);
  auto pc = stack_.connections().back();
  // The slot comes from the sender that received the packet, not from its contents: the same bytes
  // on sender 0 are reported as slot 0 in the next test.
  pc->fakeTransceivers()[1]->fakeSender()->deliver({0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2});
  EXPECT_TRUE(out_.waitFor([](const Value& v) {
    return v == Value{{"event", "keyframe"}, {"session_id", kIdA}, {"slot", 1}};
  }));
}

TEST_F(ServerTest, APictureLossBehindLongReportsInOneReadIsSeen) {
  ASSERT_EQ(open(1, kIdA, {{"slots", 1}})["ok"], true);
  auto sender = stack_.connections().back()->fakeTransceivers()[0]->fakeSender();
  // Receiver reports filling 1600 bytes (each 24-byte block a report), then a PLI.
  std::vector<std::uint8_t> read = {0x80 | 31, 201, 0x00, 0xbb, 0, 0, 0, 1};
  // The header's length 0xbb is 187, so (187 + 1) * 4 = 752 bytes, which equals 8 + 31 * 24. The
  // blocks are zero-filled; without matching sizes parsing would stop before the picture loss.
  read.resize(8 + 31 * 24);
  // A copy is needed because a vector must not insert a range of its own elements into itself.
  std::vector<std::uint8_t> second = read;
  read.insert(read.end(), second.begin(), second.end());
  // Two reports make 1504 bytes, so the picture loss starts beyond the first 1500 and a reader
  // with a buffer of that size would miss it.
  ASSERT_GT(read.size(), 1500u);
  const std::vector<std::uint8_t> pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
  read.insert(read.end(), pli.begin(), pli.end());
  sender->deliver(read);
  // An empty read (a datagram of nothing) does not end the reader either.
  sender->deliver({});
  // Its event proves that the reader is still running after the empty read.
  sender->deliver(pli);
  const Value want = {{"event", "keyframe"}, {"session_id", kIdA}, {"slot", 0}};
  std::size_t keyframes = 0;
  // waitFor stops at the first match and cannot tell one event from two equal ones, so this counts
  // them, polling for up to 5 s.
  for (int i = 0; i < 500 && keyframes < 2; ++i) {
    std::this_thread::sleep_for(10ms);
    const auto lines = out_.values();
    keyframes = std::count(lines.begin(), lines.end(), want);
  }
  EXPECT_EQ(keyframes, 2u);
}

TEST(PairKind, Table) {
  using orv::webrtc::CandidatePair;
  struct Case {
    std::optional<CandidatePair> pair;
    std::string want;
  };
  // A relay candidate decides first, even with loopback addresses on both sides. "loopback" needs
  // both addresses to be loopback; one other address or an mDNS name makes it "non_loopback". An
  // empty address means the pair is not known yet and gives "none".
  const Case cases[] = {
      {std::nullopt, "none"},
      {CandidatePair{{"host", "127.0.0.1"}, {"host", "::1"}}, "loopback"},
      {CandidatePair{{"relay", "127.0.0.1"}, {"host", "127.0.0.1"}}, "relay"},
      {CandidatePair{{"host", "10.0.0.1"}, {"srflx", "127.0.0.1"}}, "non_loopback"},
      {CandidatePair{{"host", "ab.local"}, {"host", "127.0.0.1"}}, "non_loopback"},
      {CandidatePair{{"host", ""}, {"host", "127.0.0.1"}}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(pairKind(c.pair), c.want);
  }
}

TEST(LineSplitter, Table) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> want;  // "!" marks an over-long line
  };
  const std::string max(kMaxControlLine, 'a');
  // The limit applies to the text without its line end, so a full-length line with CRLF passes
  // even when it comes in three pieces. A CR counts as text unless a line feed follows: at the end
  // of input it stays in the line, and after a full-length line it makes that line too long. After
  // an over-long line the next one is read normally.
  const Case cases[] = {
      {"lf and crlf", {"a\nb\r\nc"}, {"a", "b", "c"}},
      {"empty lines", {"\n\r\n"}, {"", ""}},
      {"crlf split across reads", {"ab\r", "\ncd\n"}, {"ab", "cd"}},
      {"lone cr kept", {"a\rb\n"}, {"a\rb"}},
      {"last line keeps its cr", {"a\r"}, {"a\r"}},
      {"exactly the limit", {max + "\n"}, {max}},
      {"the limit with crlf in pieces", {max, "\r", "\n"}, {max}},
      {"one over", {max + "b\nnext\n"}, {"!", "next"}},
      {"one over with cr then more", {max + "\r", "x\nok\n"}, {"!", "ok"}},
      {"over-long at the end", {max + "bb"}, {"!"}},
      {"the limit and a cr at the end", {max + "\r"}, {"!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orv::io::LineSplitter s(kControlLineRules);
    std::vector<std::string> got;
    auto take = [&](const orv::io::Line& line) { got.push_back(line.overLong ? "!" : line.text); };
    for (const auto& chunk : c.chunks) {
      // Each chunk is drained before the next is fed, as in a read loop. The finish call
      // afterwards yields a last line that had no line feed.
      s.feed(chunk);
      while (auto line = s.next()) take(*line);
    }
    while (auto line = s.finish()) take(*line);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace peerwire
