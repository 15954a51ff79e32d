// What a person would see in a stream's frame records: every picture record decoded,
// stream by stream in the order the records came, and the pixels of given colours
// counted in each picture. Preview tests give forbidden content a colour nothing else
// on their desktop has, so a count above zero is a leak.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "platform/h264/test_decoder.h"

namespace pilotd::testing {

/// A test of one decoded pixel's blue, green and red.
using ColourTest = std::function<bool(const std::array<int, 3>&)>;

/// Saturated colours, far from the mid-tones, greys and the one blue accent of what may
/// show (windows draw their trees in those).
inline bool magenta(const std::array<int, 3>& bgr) {
  return bgr[2] > 180 && bgr[0] > 180 && bgr[1] < 90;
}
inline bool cyan(const std::array<int, 3>& bgr) {
  return bgr[0] > 180 && bgr[1] > 180 && bgr[2] < 90;
}
inline bool yellow(const std::array<int, 3>& bgr) {
  return bgr[2] > 180 && bgr[1] > 180 && bgr[0] < 90;
}
inline bool red(const std::array<int, 3>& bgr) {
  return bgr[2] > 180 && bgr[1] < 90 && bgr[0] < 90;
}

/// How many pixels of the picture pass `test`.
inline int countPixels(const orv::h264::test::DecodedPicture& p, const ColourTest& test) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += test(p.bgrAt(x, y)) ? 1 : 0;
  return n;
}

class RecordPictures {
 public:
  struct Seen {
    std::string stream;
    bool redacted = false;
    std::string reason;
    bool decoded = false;
    /// Pixels of each counted colour, by its name.
    std::map<std::string, int> counts;
  };

  /// Counts the colour, under this name, in every picture from now on.
  void count(std::string name, ColourTest test) { colours_[std::move(name)] = std::move(test); }

  /// Decodes a picture record (a record without payload is no picture and is left out);
  /// one that does not decode counts as not decoded.
  const Seen& add(const orv::json::Value& header, const std::vector<std::uint8_t>& payload) {
    Seen seen;
    seen.stream = header.value("stream_id", "");
    seen.redacted = header.value("redacted", false);
    seen.reason = header.value("redact_reason", "");
    auto& decoder = decoders_[seen.stream];
    if (!decoder) decoder = std::make_unique<orv::h264::test::Decoder>();
    std::vector<orv::h264::test::DecodedPicture> pictures;
    seen.decoded = decoder->decode(payload, pictures).empty() && !pictures.empty();
    for (const auto& [name, test] : colours_) {
      int& n = seen.counts[name];
      for (const auto& p : pictures) n += countPixels(p, test);
    }
    seen_.push_back(std::move(seen));
    return seen_.back();
  }

  [[nodiscard]] const std::vector<Seen>& seen() const { return seen_; }
  /// Pixels of the colour over every picture.
  [[nodiscard]] int total(const std::string& colour) const {
    int n = 0;
    for (const Seen& s : seen_) n += s.counts.contains(colour) ? s.counts.at(colour) : 0;
    return n;
  }
  [[nodiscard]] int undecoded() const {
    return static_cast<int>(
        std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) { return !s.decoded; }));
  }
  [[nodiscard]] int shown() const {
    return static_cast<int>(
        std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) { return !s.redacted; }));
  }
  /// The pictures that have the colour, for a failure message.
  [[nodiscard]] std::string leaks(const std::string& colour) const {
    std::string out;
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      const auto found = seen_[i].counts.find(colour);
      if (found == seen_[i].counts.end() || found->second == 0) continue;
      out += " picture " + std::to_string(i) + " of " + seen_[i].stream + " (" +
             (seen_[i].redacted ? "redacted " + seen_[i].reason : "shown") +
             "): " + std::to_string(found->second) + " px;";
    }
    return out;
  }

 private:
  std::map<std::string, ColourTest> colours_;
  std::map<std::string, std::unique_ptr<orv::h264::test::Decoder>> decoders_;
  std::vector<Seen> seen_;
};

}  // namespace pilotd::testing
