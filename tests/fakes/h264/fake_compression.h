// Test double of the compression backend: it records every session, property and
// submission, and answers with scripted results (by default a small sample whose
// key-frame flag follows the force flag), so tests can drive every failure path of the
// preview encoder that a real encoder never takes on demand.
#pragma once

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/h264/compression_session.h"

namespace orv::h264::test {

/// The parameter sets of every default sample.
inline const std::vector<std::uint8_t> kFakeSPS = {0x67, 0x42, 0xc0, 0x1f};
inline const std::vector<std::uint8_t> kFakePPS = {0x68, 0xce, 0x38, 0x80};

class FakeBackend final : public CompressionBackend {
 public:
  struct Submission {
    int width = 0;
    int height = 0;
    double pts = 0;
    bool forceKeyFrame = false;
  };

  // --- script ---
  /// When not OK, createSession fails with it (once per entry, then succeeds).
  std::deque<Status> createFailures;
  /// Properties that fail, with their status.
  std::map<SessionProperty, Status> propertyFailures;
  /// Results of the next submissions, in order; when empty, defaultResult().
  std::deque<EncodeResult> results;

  // --- record ---
  std::vector<std::pair<int, int>> sessionsMade;
  /// Every property set, on every session, in order.
  std::vector<std::pair<SessionProperty, PropertyValue>> propertiesSet;
  std::vector<Submission> submissions;
  int liveSessions = 0;

  /// A one-slice sample with parameter sets; a key frame when forced.
  static EncodeResult defaultResult(bool key) {
    EncodedSample sample;
    sample.notSync = !key;
    sample.data = {0, 0, 0, 2, static_cast<std::uint8_t>(key ? 0x65 : 0x41), 0x88};
    auto format = std::make_shared<FormatDescription>();
    format->parameterSets = {kFakeSPS, kFakePPS};
    sample.format = std::move(format);
    return {kStatusOK, std::move(sample)};
  }

  SessionOrStatus createSession(int width, int height) override {
    if (!createFailures.empty()) {
      const Status status = createFailures.front();
      createFailures.pop_front();
      return {nullptr, status};
    }
    sessionsMade.emplace_back(width, height);
    return {std::make_unique<Session>(*this, width, height), kStatusOK};
  }

 private:
  class Session final : public CompressionSession {
   public:
    Session(FakeBackend& backend, int width, int height)
        : backend_(backend), width_(width), height_(height) {
      ++backend_.liveSessions;
    }
    ~Session() override { --backend_.liveSessions; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Status setProperty(SessionProperty property, const PropertyValue& value) override {
      backend_.propertiesSet.emplace_back(property, value);
      auto failure = backend_.propertyFailures.find(property);
      return failure == backend_.propertyFailures.end() ? kStatusOK : failure->second;
    }
    Status prepareToEncodeFrames() override { return kStatusOK; }
    EncodeResult encodeFrame(const image::PixelBuffer&, double pts, bool forceKeyFrame) override {
      backend_.submissions.push_back({width_, height_, pts, forceKeyFrame});
      if (backend_.results.empty()) return defaultResult(forceKeyFrame);
      EncodeResult next = std::move(backend_.results.front());
      backend_.results.pop_front();
      return next;
    }

   private:
    FakeBackend& backend_;
    const int width_;
    const int height_;
  };
};

}  // namespace orv::h264::test
