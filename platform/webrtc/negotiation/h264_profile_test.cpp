// profile-level-id reading, H.264 codec compatibility and the answer's level.
#include "platform/webrtc/negotiation/h264_profile.h"

#include <gtest/gtest.h>

namespace orv::webrtc::negotiation {
namespace {

// Checks the fmtp and profile-level-id functions with literal strings, mostly as tables of cases
// that name the failing input through SCOPED_TRACE. The tests go from reading a single id, through
// key lookup and the compatibility of two formats, to the level an answer carries. They share no
// fixture, so each stands alone.
TEST(H264Profile, ReadsTheProfilesOfRfc6184) {
  struct Case {
    std::string id;
    std::optional<H264Profile> profile;
    std::uint8_t level;
  };
  const Case cases[] = {
      {"42e01f", H264Profile::ConstrainedBaseline, 31},
      {"42c01f", H264Profile::ConstrainedBaseline, 31},
      {"42001f", H264Profile::Baseline, 31},
      {"4d001f", H264Profile::Main, 31},
      {"4D401F", H264Profile::Main, 31},  // constraint_set1 alone stays main
      {"4d801f", H264Profile::ConstrainedBaseline, 31},
      {"640c34", H264Profile::ConstrainedHigh, 52},
      {"640034", H264Profile::High, 52},
      {"f4001f", H264Profile::PredictiveHigh444, 31},
      {"42e0", std::nullopt, 0},
      {"42g01f", std::nullopt, 0},
      {"42e11f", std::nullopt, 0},  // a reserved bit set
      {"6e001f", std::nullopt, 0},  // High 10: not a profile this side sends or matches
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto got = parseProfileLevelId(c.id);
    ASSERT_EQ(got.has_value(), c.profile.has_value());
    // The assertion above has already shown that both sides are empty here, and there is no
    // profile or level to compare.
    if (!got) continue;
    EXPECT_EQ(got->profile, *c.profile);
    EXPECT_EQ(got->level, c.level);
  }
}

// The first input mixes upper case, blanks around the key and value, and a repeated key, so it
// passes only if keys are trimmed and lower-cased before the last one wins. The second shows that
// a key without an equals sign is present with an empty value, which differs from the absent key
// of the third.
TEST(H264Profile, FmtpKeysAreCaseBlindAndTheLastOneCounts) {
  EXPECT_EQ(fmtpValue(" Packetization-Mode = 1 ;x=2;packetization-mode=0", "packetization-mode"),
            "0");
  EXPECT_EQ(fmtpValue("a;b=", "a"), "");
  EXPECT_EQ(fmtpValue("a=1", "b"), std::nullopt);
}

// The local side stays fixed at constrained baseline in mode 1, so each refused case differs from
// it in the mode, in the profile, or in an id that is missing or unreadable.
TEST(H264Profile, CompatibleMeansSameProfileAndPacketizationMode) {
  const std::string ours = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
  struct Case {
    std::string theirs;
    bool compatible;
  };
  const Case cases[] = {
      {"level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", true},
      {"packetization-mode=1;profile-level-id=42c034", true},  // other flags, other level
      {"level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f", false},
      {"profile-level-id=42e01f", false},  // mode 0 by default
      {"packetization-mode=2;profile-level-id=42e01f", false},
      {"packetization-mode=1;profile-level-id=42001f", false},  // baseline, not constrained
      {"packetization-mode=1;profile-level-id=4d001f", false},
      {"packetization-mode=1", false},  // 42000a: baseline
      {"packetization-mode=1;profile-level-id=zzzzzz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theirs);
    EXPECT_EQ(h264Compatible(ours, c.theirs), c.compatible);
  }
}

// The local level is 31 throughout. A peer at level 10 that allows asymmetry leaves it alone, and
// so does one at level 52 without asymmetry, because the level is never raised. Only level 10
// without asymmetry rewrites the id, ending it in 0a while the other parameters keep their order.
TEST(H264Profile, AnswerLowersTheLevelOnlyWithoutAsymmetryOnBothSides) {
  const std::string ours = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
  EXPECT_EQ(h264AnswerFmtp(
                ours, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e00a"),
            ours);
  EXPECT_EQ(h264AnswerFmtp(ours, "packetization-mode=1;profile-level-id=42e034"), ours);
  EXPECT_EQ(h264AnswerFmtp(ours, "packetization-mode=1;profile-level-id=42e00a"),
            "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e00a");
}

}  // namespace
}  // namespace orv::webrtc::negotiation
