// The server on the transport stack itself (not a scripted one): the remote profile
// answering Chromium's viewer offer (an audio and two receive-only video sections, a
// data channel) and refusing variants of it whose video cannot carry the sidecar's
// H.264, and memory across many sessions. Gathering stays on loopback: the server may
// use it and keeps raw addresses. The cases "...WithoutMulticast" run in a network
// namespace whose only interface is loopback.
#include <gtest/gtest.h>
#include <malloc.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "ext/plugins/computer/desktoprtc/server/server.h"
#include "platform/webrtc/stack.h"
#include "platform/webrtc/testdata/fixtures.h"

namespace peerwire {
namespace {

using orv::json::Value;
using namespace std::chrono_literals;

const std::string kId = "0123456789abcdef0123456789abcdef";

class Replies final : public LineWriter {
 public:
  void writeLine(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.push_back(*orv::json::parse(line));
    cv_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  Value replyTo(std::int64_t id) {
    std::unique_lock lock(mu_);
    Value found;
    cv_.wait_for(lock, 20s, [&] {
      for (const auto& v : lines_) {
        if (v.contains("id") && v["id"] == id) {
          found = v;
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
  std::vector<Value> lines_;
};

std::vector<std::string> lines(const std::string& sdp) {
  std::vector<std::string> out;
  std::istringstream in(sdp);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::string join(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\r\n";
  return out;
}

// The payload type an a=rtpmap/a=fmtp/a=rtcp-fb line is about, or "".
std::string payloadOf(const std::string& line) {
  for (const char* prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"}) {
    const std::string p = prefix;
    if (line.rfind(p, 0) == 0) return line.substr(p.size(), line.find(' ') - p.size());
  }
  return "";
}

// The offer with its video sections' payload types cut to those `keep` accepts (given
// the encoding and the format parameters).
std::string restrictVideo(
    const std::string& sdp,
    const std::function<bool(const std::string& encoding, const std::string& fmtp)>& keep) {
  std::vector<std::vector<std::string>> sections(1);
  for (const auto& l : lines(sdp)) {
    if (l.rfind("m=", 0) == 0) sections.emplace_back();
    if (!l.empty()) sections.back().push_back(l);
  }
  std::vector<std::string> out = sections[0];
  for (std::size_t i = 1; i < sections.size(); ++i) {
    auto& s = sections[i];
    if (s[0].rfind("m=video", 0) != 0) {
      out.insert(out.end(), s.begin(), s.end());
      continue;
    }
    std::map<std::string, std::string> encoding, fmtp;
    for (const auto& l : s) {
      const auto pt = payloadOf(l);
      if (l.rfind("a=rtpmap:", 0) == 0) encoding[pt] = l.substr(l.find(' ') + 1);
      if (l.rfind("a=fmtp:", 0) == 0) fmtp[pt] = l.substr(l.find(' ') + 1);
    }
    std::set<std::string> kept;
    for (const auto& [pt, enc] : encoding) {
      if (keep(enc, fmtp[pt])) kept.insert(pt);
    }
    std::istringstream m(s[0]);
    std::string word, mline;
    for (int n = 0; m >> word; ++n) {
      if (n < 3 || kept.count(word)) mline += (mline.empty() ? "" : " ") + word;
    }
    out.push_back(mline);
    for (std::size_t j = 1; j < s.size(); ++j) {
      const auto pt = payloadOf(s[j]);
      if (pt.empty() || kept.count(pt)) out.push_back(s[j]);
    }
  }
  return join(out);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One media section of an answer: its m= line and its direction.
struct Section {
  std::string mline;
  std::string mid;
  std::string direction;
};

std::vector<Section> sectionsOf(const std::string& sdp) {
  std::vector<Section> out;
  for (const auto& l : lines(sdp)) {
    if (l.rfind("m=", 0) == 0) out.push_back({l, "", ""});
    if (out.empty()) continue;
    if (l.rfind("a=mid:", 0) == 0) out.back().mid = l.substr(6);
    for (const char* d : {"a=sendonly", "a=recvonly", "a=sendrecv", "a=inactive"}) {
      if (l == d) out.back().direction = l.substr(2);
    }
  }
  return out;
}

class RemoteOfferTest : public ::testing::Test {
 protected:
  RemoteOfferTest() : stack_(orv::webrtc::builtInStack()), server_(out_, options(), *stack_) {}
  ~RemoteOfferTest() override {
    server_.drain();
    server_.closeAll();
  }
  static Options options() {
    Options o;
    o.noRemoteMDNS = true;
    o.remoteLoopback = true;
    return o;
  }
  Value open(const std::string& offer, int slots) {
    const Value req = {{"id", ++id_},         {"op", "open"},   {"session_id", kId},
                       {"profile", "remote"}, {"slots", slots}, {"offer_sdp", offer}};
    server_.handleLine(cancel_, orv::json::dump(req));
    Value reply = out_.replyTo(id_);
    server_.handleLine(cancel_, orv::json::dump(Value{{"op", "close"}, {"session_id", kId}}));
    return reply;
  }

  std::unique_ptr<orv::webrtc::Stack> stack_;
  Replies out_;
  Cancel cancel_;
  Server server_;
  std::int64_t id_ = 0;
};

TEST_F(RemoteOfferTest, AudioAndTwoVideosWithOneSlot) {
  const std::string offer = orv::webrtc::testdata::fixture("chromium_offer_viewer.sdp");
  ASSERT_FALSE(offer.empty());
  const Value reply = open(offer, 1);
  ASSERT_EQ(reply["ok"], true) << orv::json::dump(reply);
  EXPECT_EQ(reply["type"], "answer");
  EXPECT_EQ(reply["mids"], Value::array({"1"}));
  EXPECT_EQ(reply["slots"], 1);
  const auto answer = sectionsOf(reply["sdp"].get<std::string>());
  ASSERT_EQ(answer.size(), 4u);
  // The audio section is answered as the stack answers one it has no codec for; the
  // first video carries slot 0; the second video's transceiver was stopped.
  EXPECT_EQ(answer[0].mid, "0");
  EXPECT_TRUE(answer[0].mline.rfind("m=audio 0 ", 0) == 0) << answer[0].mline;
  EXPECT_EQ(answer[1].mid, "1");
  EXPECT_EQ(answer[1].direction, "sendonly");
  EXPECT_FALSE(answer[1].mline.rfind("m=video 0 ", 0) == 0) << answer[1].mline;
  EXPECT_TRUE(answer[2].mline.rfind("m=video 0 ", 0) == 0) << answer[2].mline;
  EXPECT_TRUE(answer[3].mline.rfind("m=application ", 0) == 0);
}

TEST_F(RemoteOfferTest, EveryReceiveOnlyVideoWithEnoughSlots) {
  const Value reply = open(orv::webrtc::testdata::fixture("chromium_offer_viewer.sdp"), 0);
  ASSERT_EQ(reply["ok"], true) << orv::json::dump(reply);
  EXPECT_EQ(reply["mids"], Value::array({"1", "2"}));
  EXPECT_EQ(reply["slots"], 6);
}

TEST_F(RemoteOfferTest, OffersTheSidecarCannotSendOn) {
  const std::string viewer = orv::webrtc::testdata::fixture("chromium_offer_viewer.sdp");
  const std::string noRecvonly =
      "INVALID_SDP: the offer has no recvonly video m-line the sidecar can send H.264 on";
  struct Case {
    std::string name;
    std::string offer;
    std::string wantError;  // "INVALID_SDP: ..." alone: any text with that code
  };
  const Case cases[] = {
      {"send-receive video only", replaceAll(viewer, "a=recvonly", "a=sendrecv"), noRecvonly},
      {"send-only video only", replaceAll(viewer, "a=recvonly", "a=sendonly"), noRecvonly},
      {"VP8 only",
       restrictVideo(viewer,
                     [](const std::string& e, const std::string&) { return e == "VP8/90000"; }),
       "INVALID_SDP: "},
      {"H.264 in packetization mode 0 only",
       restrictVideo(viewer,
                     [](const std::string& e, const std::string& f) {
                       return e == "H264/90000" &&
                              f.find("packetization-mode=0") != std::string::npos;
                     }),
       "INVALID_SDP: "},
      {"a DTLS role that asks for no connection",
       replaceAll(viewer, "a=setup:actpass", "a=setup:holdconn"),
       "INVALID_SDP: the offer's DTLS role a=setup:holdconn is not one an offer may take"},
      {"H.264 main profile only",
       restrictVideo(viewer,
                     [](const std::string& e, const std::string& f) {
                       return e == "H264/90000" &&
                              f.find("packetization-mode=1;profile-level-id=4d") !=
                                  std::string::npos;
                     }),
       "INVALID_SDP: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value reply = open(c.offer, 1);
    ASSERT_EQ(reply["ok"], false) << orv::json::dump(reply);
    const std::string error = reply["error"].get<std::string>();
    EXPECT_EQ(error.substr(0, c.wantError.size()), c.wantError) << error;
  }
  EXPECT_EQ(server_.liveCount(), 0u) << "a failed open leaves no connection open";
}

TEST_F(RemoteOfferTest, TheSidecarsOfferAndAViewersAnswer) {
  server_.handleLine(cancel_, orv::json::dump(Value{{"id", ++id_}, {"op", "open"},
                                                    {"session_id", kId}, {"profile", "local"},
                                                    {"slots", 2}}));
  const Value opened = out_.replyTo(id_);
  ASSERT_EQ(opened["ok"], true) << orv::json::dump(opened);
  const std::string offer = opened["sdp"].get<std::string>();
  // Plain nack is offered (the history answers it) beside picture-loss and full-intra.
  for (const char* pt : {"96", "97", "98"}) {
    for (const std::string fb : {" nack", " nack pli", " ccm fir"}) {
      EXPECT_NE(offer.find(std::string("a=rtcp-fb:") + pt + fb + "\r\n"), std::string::npos)
          << pt << fb;
    }
  }
  // An answer that leaves the DTLS role open (our own offer, actpass and all) is refused.
  server_.handleLine(cancel_, orv::json::dump(Value{{"id", ++id_}, {"op", "answer"},
                                                    {"session_id", kId}, {"sdp", offer}}));
  EXPECT_EQ(out_.replyTo(id_)["error"],
            "INVALID_SDP: the answer's DTLS role a=setup:actpass is not one an answer may take");
  server_.handleLine(cancel_, orv::json::dump(Value{{"op", "close"}, {"session_id", kId}}));
}

// Sessions of twelve slots opened and closed one after another leave nothing behind in
// the server or the stack: the heap in use after 250 of them is what it was after 50
// (give or take the final "closed" events the capture keeps, under 100 bytes each).
TEST_F(RemoteOfferTest, MemoryStaysFlatAsLocalSessionsComeAndGo) {
  auto churn = [&](int sessions) {
    for (int i = 0; i < sessions; ++i) {
      server_.handleLine(cancel_, orv::json::dump(Value{{"id", ++id_},
                                                        {"op", "open"},
                                                        {"session_id", kId},
                                                        {"profile", "local"},
                                                        {"slots", 12}}));
      ASSERT_EQ(out_.replyTo(id_)["ok"], true);
      out_.clear();
      server_.handleLine(cancel_, orv::json::dump(Value{{"op", "close"}, {"session_id", kId}}));
    }
    // The last background close finishes before the heap is read.
    for (int i = 0; i < 500 && server_.liveCount() > 0; ++i) std::this_thread::sleep_for(10ms);
  };
  churn(50);
  const std::size_t before = mallinfo2().uordblks;
  churn(200);
  // The stack's threads may still be freeing the last sessions' transports on a loaded
  // machine: give them up to 2 s. What 200 sessions leaked would never come back.
  const std::size_t bound = before + 200 * 1024;
  for (int i = 0; i < 200 && mallinfo2().uordblks >= bound; ++i) std::this_thread::sleep_for(10ms);
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, bound) << before << " -> " << after;
}

// Run where loopback is the only interface: mDNS cannot work, so the answer's host
// candidates would carry raw addresses, and the open fails instead of giving them away.
TEST(RemoteOpenWithoutMulticast, FailsRatherThanShowRawHostAddresses) {
  Replies out;
  auto stack = orv::webrtc::builtInStack();
  Options o;
  o.remoteLoopback = true;  // the only addresses there are
  Server server(out, o, *stack);
  Cancel cancel;
  server.handleLine(
      cancel, orv::json::dump(Value{
                  {"id", 1},
                  {"op", "open"},
                  {"session_id", kId},
                  {"profile", "remote"},
                  {"slots", 1},
                  {"offer_sdp", orv::webrtc::testdata::fixture("chromium_offer_viewer.sdp")}}));
  EXPECT_EQ(out.replyTo(1),
            (Value{{"id", 1},
                   {"ok", false},
                   {"error",
                    "NO_CANDIDATES: no ICE candidate without a raw host address was "
                    "gathered (mDNS unavailable?)"}}));
  server.drain();
  server.closeAll();
  EXPECT_EQ(server.liveCount(), 0u);
}

// Run where loopback is the only interface: a remote session without loopback has no
// address to gather on, and says so.
TEST(RemoteOpenWithoutMulticast, NoUsableAddressGathersNoCandidate) {
  Replies out;
  auto stack = orv::webrtc::builtInStack();
  Server server(out, {}, *stack);
  Cancel cancel;
  server.handleLine(
      cancel, orv::json::dump(Value{
                  {"id", 1},
                  {"op", "open"},
                  {"session_id", kId},
                  {"profile", "remote"},
                  {"slots", 1},
                  {"offer_sdp", orv::webrtc::testdata::fixture("chromium_offer_viewer.sdp")}}));
  EXPECT_EQ(out.replyTo(1), (Value{{"id", 1},
                                   {"ok", false},
                                   {"error", "NO_CANDIDATES: no ICE candidate was gathered"}}));
  server.drain();
  server.closeAll();
  EXPECT_EQ(server.liveCount(), 0u);
}

}  // namespace
}  // namespace peerwire
