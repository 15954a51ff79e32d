// The names of the session properties, for log lines.
#include "platform/h264/compression_session.h"

namespace orv::h264 {

// Turns each property into a string literal, so the returned view stays valid for the whole run.
std::string_view propertyName(SessionProperty property) {
  switch (property) {
    case SessionProperty::realTime:
      return "RealTime";
    case SessionProperty::profileLevel:
      return "ProfileLevel";
    case SessionProperty::allowFrameReordering:
      return "AllowFrameReordering";
    case SessionProperty::maxKeyFrameIntervalDuration:
      return "MaxKeyFrameIntervalDuration";
    case SessionProperty::expectedFrameRate:
      return "ExpectedFrameRate";
    case SessionProperty::averageBitRate:
      return "AverageBitRate";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about an unhandled one.
  return "";
}

}  // namespace orv::h264
