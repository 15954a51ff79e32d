// mDNS wire format: header, names (with compression pointers on reading), questions and
// A/AAAA resource records.
#include "platform/webrtc/mdns/mdns_message.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "base/text/hex.h"

namespace orv::webrtc::mdns {
namespace {

// Turns mDNS packets into Message values and back, and decides which local names are generated,
// accepted and answered. Encoding appends to a growing byte vector: header first, then each name
// followed by its fixed fields. Decoding runs one Reader over the input in strict wire order; the
// Reader remembers its first failure, so decodeMessage can read several fields before it checks.
// The name rules stand apart from the wire code and share only the case-blind comparison. Nothing
// here keeps state between calls.
constexpr std::size_t kHeader = 12;
constexpr std::uint16_t kResponseFlags = 0x8400;  // QR and AA
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kCacheFlush = 0x8000;
// The top two bits of a length byte. Both set means a pointer, both clear means a plain label, and
// name() refuses the two mixed patterns.
constexpr std::uint8_t kPointer = 0xc0;
constexpr std::size_t kMaxName = 255;
constexpr int kMaxJumps = 16;

// Network byte order, high byte first: 0x8400 goes out as 84 00.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value));
}

// Writes each label behind its length byte and ends with a zero byte, without compression:
// "host.local" becomes 4 host 5 local 0, 12 bytes. A trailing dot adds nothing, and an empty name
// is just the zero byte.
void putName(std::vector<std::uint8_t>& out, const std::string& name) {
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    // A label is cut to 63 bytes, which keeps the top two bits of the length byte clear; a larger
    // value could be read as a pointer.
    std::size_t length = std::min<std::size_t>(dot - start, 63);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
               name.begin() + static_cast<std::ptrdiff_t>(start + length));
    start = dot + 1;
  }
  out.push_back(0);
}

std::vector<std::uint8_t> header(bool response, std::uint16_t questions, std::uint16_t answers) {
  std::vector<std::uint8_t> out;
  put16(out, 0);  // mDNS queries and responses carry id 0 (RFC 6762 section 18.1)
  put16(out, response ? kResponseFlags : 0);
  put16(out, questions);
  put16(out, answers);
  // The authority and additional counts, always zero in what we send; with them the header reaches
  // its 12 bytes.
  put16(out, 0);
  put16(out, 0);
  return out;
}

// A bounds-checked cursor over borrowed bytes, which must outlive it. Once ok_ turns false it
// stays false, and values read after that mean nothing, so callers must check ok() before they
// trust a batch of reads.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  void skip(std::size_t count) {
    if (at_ + count > bytes_.size()) ok_ = false;
    at_ = std::min(at_ + count, bytes_.size());
  }
  std::uint16_t u16() {
    if (at_ + 2 > bytes_.size()) {
      ok_ = false;
      return 0;
    }
    std::uint16_t value = static_cast<std::uint16_t>((bytes_[at_] << 8) | bytes_[at_ + 1]);
    at_ += 2;
    return value;
  }
  std::uint32_t u32() {
    // The high half needs its own statement: C++ does not fix the order in which the operands of |
    // are evaluated, and each u16() moves the cursor.
    std::uint32_t high = u16();
    return (high << 16) | u16();
  }
  std::span<const std::uint8_t> take(std::size_t count) {
    if (at_ + count > bytes_.size()) {
      ok_ = false;
      return {};
    }
    auto part = bytes_.subspan(at_, count);
    at_ += count;
    return part;
  }
  // A name, following compression pointers (RFC 1035 section 4.1.4) a bounded number
  // of times, so a pointer loop ends in an error.
  std::string name() {
    std::string text;
    // This local position may jump around the message, while at_ is set only once, at the end.
    std::size_t at = at_;
    std::optional<std::size_t> resumeAt;
    for (int jumps = 0; ok_;) {
      if (at >= bytes_.size()) {
        ok_ = false;
        break;
      }
      std::uint8_t length = bytes_[at];
      if ((length & kPointer) == kPointer) {
        if (at + 1 >= bytes_.size() || ++jumps > kMaxJumps) {
          ok_ = false;
          break;
        }
        // Only the first pointer sets where the caller resumes, just past its two bytes. A pointer
        // at offset 38 that leads to 12 reads the name there, yet the next field is read from 40.
        if (!resumeAt) resumeAt = at + 2;
        // The low six bits and the next byte form an offset from the start of the message: c0 0c
        // gives 12, c1 05 gives 261.
        at = static_cast<std::size_t>(((length & 0x3f) << 8) | bytes_[at + 1]);
        continue;
      }
      if ((length & kPointer) != 0) {
        ok_ = false;
        break;
      }
      ++at;
      if (length == 0) break;
      if (at + length > bytes_.size() || text.size() + length + 1 > kMaxName) {
        ok_ = false;
        break;
      }
      if (!text.empty()) text += '.';
      text.append(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
    at_ = resumeAt.value_or(at);
    return text;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// DNS names compare without regard to ASCII case. The casts matter because tolower is undefined
// for negative char values; names of different length are unequal.
bool sameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool isIpv6(const std::string& ip) { return ip.find(':') != std::string::npos; }

}  // namespace

std::vector<std::uint8_t> encodeQuery(const std::string& name) {
  // The count of 2 must match the number of types in the loop below.
  std::vector<std::uint8_t> out = header(false, 2, 0);
  for (RecordType type : {RecordType::A, RecordType::AAAA}) {
    putName(out, name);
    put16(out, static_cast<std::uint16_t>(type));
    put16(out, kClassIn);
  }
  return out;
}

std::vector<std::uint8_t> encodeResponse(const std::vector<AddressRecord>& answers) {
  std::vector<std::uint8_t> out = header(true, 0, static_cast<std::uint16_t>(answers.size()));
  for (const auto& record : answers) {
    bool v6 = isIpv6(record.ip);
    std::uint8_t address[16] = {};
    if (inet_pton(v6 ? AF_INET6 : AF_INET, record.ip.c_str(), address) != 1) continue;
    putName(out, record.name);
    put16(out, static_cast<std::uint16_t>(v6 ? RecordType::AAAA : RecordType::A));
    // The top bit of the class field is the cache-flush flag, so the field goes out as 80 01.
    put16(out, kClassIn | kCacheFlush);
    put32(out, record.ttl);
    put16(out, v6 ? 16 : 4);
    out.insert(out.end(), address, address + (v6 ? 16 : 4));
  }
  return out;
}

std::optional<Message> decodeMessage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeader) return std::nullopt;
  Reader reader(bytes);
  reader.u16();  // id
  std::uint16_t flags = reader.u16();
  std::uint16_t questions = reader.u16();
  std::uint16_t answers = reader.u16();
  std::uint16_t authorities = reader.u16();
  std::uint16_t additional = reader.u16();
  Message message;
  message.response = (flags & 0x8000) != 0;
  // Testing ok() here ends the loop at the first bad read, however large a count the header
  // claims.
  for (std::uint16_t i = 0; i < questions && reader.ok(); ++i) {
    std::string name = reader.name();
    std::uint16_t type = reader.u16();
    reader.u16();  // class, with the unicast-response bit
    if (type == static_cast<std::uint16_t>(RecordType::A) ||
        type == static_cast<std::uint16_t>(RecordType::AAAA)) {
      message.questions.push_back({name, static_cast<RecordType>(type)});
    }
  }
  // Summed as size_t, since three 16-bit counts can reach 196605.
  std::size_t records = std::size_t{answers} + authorities + additional;
  for (std::size_t i = 0; i < records && reader.ok(); ++i) {
    std::string name = reader.name();
    std::uint16_t type = reader.u16();
    reader.u16();  // class
    std::uint32_t ttl = reader.u32();
    std::uint16_t length = reader.u16();
    auto data = reader.take(length);
    // Authority and additional records are read but not kept; a truncated one still makes the
    // whole message fail.
    if (!reader.ok() || i >= answers) continue;
    char text[INET6_ADDRSTRLEN] = {};
    // The length must fit the type, because inet_ntop reads 4 or 16 bytes whatever the record
    // holds.
    if (type == static_cast<std::uint16_t>(RecordType::A) && length == 4) {
      inet_ntop(AF_INET, data.data(), text, sizeof text);
    } else if (type == static_cast<std::uint16_t>(RecordType::AAAA) && length == 16) {
      inet_ntop(AF_INET6, data.data(), text, sizeof text);
    } else {
      continue;
    }
    message.answers.push_back({name, text, ttl});
  }
  if (!reader.ok()) return std::nullopt;
  return message;
}

std::string generateLocalName() {
  std::random_device random;
  std::uint8_t bytes[16];
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  // Keeps the low four random bits: 0xa7 becomes 0x47. Likewise 0xf3 in byte 8 becomes 0xb3.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return orv::text::uuidText(bytes) + ".local";
}

bool isResolvableLocalName(const std::string& name) {
  constexpr std::size_t kUuid = 36;
  static constexpr char kSuffix[] = ".local";
  // sizeof counts the terminating null, hence the - 1: 36 + 7 - 1 = 42 characters. This check also
  // keeps substr and the indexing below in range.
  if (name.size() != kUuid + sizeof kSuffix - 1) return false;
  if (!sameName(name.substr(kUuid), kSuffix)) return false;
  for (std::size_t i = 0; i < kUuid; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = name[i];
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<std::vector<AddressRecord>> answerQuery(
    const Message& query, const std::map<std::string, std::string>& ours) {
  if (query.response) return std::nullopt;
  std::vector<AddressRecord> answers;
  for (const auto& question : query.questions) {
    // A scan rather than a map lookup, because the question may spell the name in another case.
    // The answer carries our spelling.
    for (const auto& [name, ip] : ours) {
      if (!sameName(name, question.name)) continue;
      bool wantsV6 = question.type == RecordType::AAAA;
      if (isIpv6(ip) != wantsV6) continue;
      AddressRecord record{name, ip, 120};
      // A question asked twice in one message yields one record.
      if (std::find(answers.begin(), answers.end(), record) == answers.end()) {
        answers.push_back(record);
      }
    }
  }
  if (answers.empty()) return std::nullopt;
  return answers;
}

}  // namespace orv::webrtc::mdns
