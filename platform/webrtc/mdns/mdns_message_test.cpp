// mDNS messages: round trips, the header and class bits our responses carry, names
// with compression pointers, malformed input, generated names, and which names are
// ever resolved.
#include "platform/webrtc/mdns/mdns_message.h"

#include <gtest/gtest.h>

namespace orv::webrtc::mdns {
namespace {

// Checks the message functions without any network, mostly by encoding, decoding and comparing
// whole values. Cases the encoder cannot produce, such as compression pointers and malformed
// packets, are written out as raw bytes. The name and responder tests then pin down which names
// are accepted and when a query gets no answer. This shared name has the accepted shape: 36 UUID
// characters plus ".local", 42 in all.
constexpr char kName[] = "0f1e2d3c-4b5a-4697-8877-665544332211.local";

TEST(MdnsMessage, QueryAsksForBothAddressTypes) {
  auto decoded = decodeMessage(encodeQuery(kName));
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->response);
  // The order counts as well: A is asked before AAAA.
  EXPECT_EQ(decoded->questions,
            (std::vector<Question>{{kName, RecordType::A}, {kName, RecordType::AAAA}}));
}

TEST(MdnsMessage, ResponseIsAuthoritativeWithCacheFlushAndRoundTrips) {
  // The addresses are compared as text after the round trip, so they must be spelled as inet_ntop
  // prints them, with "::" for the run of zeros.
  std::vector<AddressRecord> records = {{kName, "192.0.2.7", 120}, {kName, "2001:db8::7", 120}};
  auto bytes = encodeResponse(records);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes[2], 0x84);  // QR and AA
  EXPECT_EQ(bytes[3], 0x00);
  // Header 12, then 1 + 36 for the UUID label, 1 + 5 for "local", the closing zero and two type
  // bytes: offset 58.
  std::size_t classAt = 12 + 1 + 36 + 1 + 5 + 1 + 2;  // after the first name and its type
  EXPECT_EQ(bytes[classAt], 0x80) << "cache-flush";
  EXPECT_EQ(bytes[classAt + 1], 0x01);
  auto decoded = decodeMessage(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->response);
  EXPECT_EQ(decoded->answers, records);
}

TEST(MdnsMessage, NamesWithCompressionPointersAreRead) {
  // Two answers; the second names the first one's name by a pointer to offset 12.
  std::vector<std::uint8_t> bytes = {0, 0, 0x84, 0, 0, 0, 0, 2, 0, 0, 0, 0};
  // Appends "host.local" in wire form, 12 bytes, so the first name fills offsets 12 to 23.
  auto name = [&] {
    bytes.push_back(4);
    bytes.insert(bytes.end(), {'h', 'o', 's', 't'});
    bytes.push_back(5);
    bytes.insert(bytes.end(), {'l', 'o', 'c', 'a', 'l'});
    bytes.push_back(0);
  };
  // Type A, class IN with cache-flush, TTL 60, data length 4, then the address 10.0.0.last.
  auto record = [&](std::uint8_t last) {
    bytes.insert(bytes.end(), {0, 1, 0x80, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, last});
  };
  name();
  record(1);
  // This pointer sits at offset 38. The second record decodes properly only if reading resumes at
  // 40, not after the name at 12.
  bytes.insert(bytes.end(), {0xc0, 12});
  record(2);
  auto decoded = decodeMessage(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->answers, (std::vector<AddressRecord>{{"host.local", "10.0.0.1", 60},
                                                          {"host.local", "10.0.0.2", 60}}));
}

TEST(MdnsMessage, MalformedMessagesAreRefused) {
  auto good = encodeResponse({{kName, "192.0.2.7", 120}});
  // The first two fail on size alone, before a field is read. The others have a full header and
  // fail inside a name or, for the shortened address, when 4 bytes are asked for and 3 remain.
  std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {0, 0, 0x84, 0},                                            // short header
      std::vector<std::uint8_t>(good.begin(), good.end() - 1),   // address cut short
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 12, 0, 1, 0, 1},  // a pointer to itself
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 1, 0, 1},   // a reserved label type
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 9, 'a', 'b'},           // label past the end
  };
  // The index is printed on failure to tell which entry was accepted.
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(decodeMessage(bad[i])) << i;
}

TEST(MdnsNames, GeneratedNamesAreFreshVersion4Uuids) {
  std::string a = generateLocalName();
  std::string b = generateLocalName();
  EXPECT_NE(a, b);
  EXPECT_TRUE(isResolvableLocalName(a)) << a;
  // Index 14 opens the third UUID group and holds the version digit; index 19 opens the fourth,
  // where the variant bits 10 allow only 8, 9, a or b.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
}

TEST(MdnsNames, OnlyUuidLocalNamesAreResolvable) {
  struct Case {
    std::string name;
    bool resolvable;
  };
  // Most refusals differ from a good name in one respect, such as a wrong suffix, a non-hex digit,
  // a missing dash or one extra character, so each exercises a particular check.
  const Case cases[] = {
      {kName, true},
      {"0F1E2D3C-4B5A-4697-8877-665544332211.LOCAL", true},
      {"printer.local", false},
      {"host.example.com", false},
      {"0f1e2d3c-4b5a-4697-8877-665544332211.local.example.com", false},
      {"0f1e2d3c-4b5a-4697-8877-665544332211", false},
      // The length of a .local name, under another suffix: only the suffix refuses them.
      {"0f1e2d3c-4b5a-4697-8877-665544332211.lan.x", false},
      {"0F1E2D3C-4B5A-4697-8877-665544332211.LAN.X", false},
      {"0f1e2d3c-4b5a-4697-8877-665544332211xlocal", false},
      {"0f1e2d3c-4b5a-4697-8877-66554433221g.local", false},
      {"0f1e2d3c04b5a-4697-8877-665544332211.local", false},
      {"x0f1e2d3c-4b5a-4697-8877-665544332211.local", false},
      {"192.0.2.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isResolvableLocalName(c.name), c.resolvable) << c.name;
}

TEST(MdnsResponder, AnswersOnlyItsOwnNamesOfTheAskedType) {
  std::map<std::string, std::string> ours = {{kName, "192.0.2.7"}};
  Message query;
  // Asked in upper case on purpose: the match ignores case, and the record comes back with the
  // spelling stored in the map.
  query.questions = {{"0F1E2D3C-4B5A-4697-8877-665544332211.local", RecordType::A}};
  auto answer = answerQuery(query, ours);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (std::vector<AddressRecord>{{kName, "192.0.2.7", 120}}));

  query.questions = {{kName, RecordType::AAAA}};
  EXPECT_FALSE(answerQuery(query, ours)) << "no IPv6 address behind the name";
  query.questions = {{"other.local", RecordType::A}};
  EXPECT_FALSE(answerQuery(query, ours));
  // The same question would be answered in a query; only the response flag differs.
  Message response;
  response.response = true;
  response.questions = {{kName, RecordType::A}};
  EXPECT_FALSE(answerQuery(response, ours)) << "responses are never answered";
}

}  // namespace
}  // namespace orv::webrtc::mdns
