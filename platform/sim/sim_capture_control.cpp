// The control commands of simulated capture: what windows show and how capture behaves.
#include <algorithm>
#include <chrono>

#include "platform/sim/sim_capture.h"

namespace orv::sim {

namespace {

// Keys are handled in a fixed order, whatever their order in the command, and each takes effect as
// it is read. When one is refused, those handled before it stay applied: a good "fill" followed by
// a bad "step" still changes the colour.
std::string setWindow(WorldState& s, const json::Value& cmd) {
  const auto number = json::getInt(cmd, "number");
  SimWindow* w = number ? s.window(static_cast<WindowId>(*number)) : nullptr;
  if (!w) return "set_window needs the number of a window";
  if (json::find(cmd, "fill")) {
    const auto colour = json::getInt(cmd, "fill");
    if (!colour || *colour < 0 || *colour > 0xFFFFFF) return "fill must be a colour 0xRRGGBB";
    w->fill = static_cast<std::uint32_t>(*colour);
    // Moves on even when the colour is the same as before. A command with both "fill" and "step":
    // true raises the serial by 2.
    ++w->contentSerial;
  }
  if (json::find(cmd, "step")) {
    // The optional is empty when the value is not a boolean. False is accepted and changes
    // nothing.
    if (!json::getBool(cmd, "step")) return "step must be a boolean";
    if (*json::getBool(cmd, "step")) ++w->contentSerial;
  }
  if (json::find(cmd, "minimized")) {
    if (!json::getBool(cmd, "minimized")) return "minimized must be a boolean";
    w->minimized = *json::getBool(cmd, "minimized");
  }
  // All four numbers are needed, even for a plain move. A width or height of 0 is allowed.
  if (const json::Value* b = json::find(cmd, "bounds")) {
    const auto x = json::getNumber(*b, "x");
    const auto y = json::getNumber(*b, "y");
    const auto width = json::getNumber(*b, "width");
    const auto height = json::getNumber(*b, "height");
    if (!x || !y || !width || !height || *width < 0 || *height < 0)
      return "bounds needs x, y and a width and height not below 0";
    w->bounds = {{*x, *y}, {*width, *height}};
  }
  return "";
}

std::string closeWindow(WorldState& s, const json::Value& cmd) {
  const auto number = json::getInt(cmd, "number");
  const SimWindow* w = number ? s.window(static_cast<WindowId>(*number)) : nullptr;
  if (!w) return "close_window needs the number of a window";
  // An axNode of 0 means the window has no element. This must come before the erase below, which
  // leaves w dangling; for the same reason the erase compares with the number from the command and
  // not with w.
  if (w->axNode != 0) s.nodes.erase(w->axNode);
  std::erase_if(s.windows, [&](const SimWindow& each) { return each.number == *number; });
  return "";
}

// Unlike setWindow(), this changes a copy and stores it only at the end, so a command with one bad
// value leaves the settings untouched.
std::string setCapture(WorldState& s, const json::Value& cmd) {
  SimCaptureSettings next = s.capture;
  if (json::find(cmd, "start_delay_ms")) {
    const auto ms = json::getInt(cmd, "start_delay_ms");
    if (!ms || *ms < 0) return "start_delay_ms must be an integer >= 0";
    next.startDelay = std::chrono::milliseconds(*ms);
  }
  if (json::find(cmd, "start_error")) {
    const auto text = json::getString(cmd, "start_error");
    if (!text) return "start_error must be a string";
    // An empty text clears the error, since a stream's start takes it as success.
    next.startError = *text;
  }
  if (json::find(cmd, "stamps")) {
    const auto stamps = json::getString(cmd, "stamps");
    // The optional is compared directly: a value that is not a string equals none of the names and
    // ends in the error below.
    if (stamps == "valid") {
      next.stamps = SimCaptureSettings::Stamps::valid;
    } else if (stamps == "invalid") {
      next.stamps = SimCaptureSettings::Stamps::invalid;
    } else if (stamps == "future") {
      next.stamps = SimCaptureSettings::Stamps::future;
    } else {
      return "stamps must be \"valid\", \"invalid\" or \"future\"";
    }
  }
  if (json::find(cmd, "future_seconds")) {
    const auto seconds = json::getNumber(cmd, "future_seconds");
    if (!seconds) return "future_seconds must be a number";
    // Negative numbers are accepted. The value matters only while the stamps are "future".
    next.futureSeconds = *seconds;
  }
  if (const json::Value* status = json::find(cmd, "status")) {
    // Any JSON value is taken as it is, whatever its type, so receivers can be given a status they
    // do not expect. Null returns to the normal one.
    next.status = status->is_null() ? std::nullopt : std::optional<json::Value>(*status);
  }
  if (json::find(cmd, "stop_error")) {
    const auto text = json::getString(cmd, "stop_error");
    if (!text) return "stop_error must be a string";
    next.stopError = *text;
    // The serial, not the text, is what stops streams, so repeating the same text stops those
    // running by then. An empty text stops them too, with the stream's default message.
    ++next.stopSerial;
  }
  s.capture = std::move(next);
  return "";
}

}  // namespace

std::string applyCaptureCommand(World& world, std::string_view name, const json::Value& command) {
  // A panel of this process that the command moves hears of it, as of a user's move.
  std::optional<PanelNotice> moved;
  std::string error = world.write([&](WorldState& s) -> std::string {
    if (name == "set_window") {
      const auto number = json::getInt(command, "number");
      const SimWindow* w = number ? s.window(static_cast<WindowId>(*number)) : nullptr;
      // Copied before setWindow() overwrites the bounds in place. The pointer w stays valid across
      // that call, which neither adds nor removes windows.
      const desktop::Point from = w ? w->bounds.origin : desktop::Point{};
      std::string failed = setWindow(s, command);
      // Only a changed origin counts: from x 240 to 200 gives a notice, but a new size at the same
      // origin gives none. Windows without a panel owner never do.
      if (failed.empty() && w && w->panelOwner &&
          (w->bounds.origin.x != from.x || w->bounds.origin.y != from.y)) {
        moved = PanelNotice{};
        moved->kind = PanelNotice::Kind::moved;
        moved->window = w->number;
      }
      return failed;
    }
    if (name == "close_window") return closeWindow(s, command);
    if (name == "set_capture") return setCapture(s, command);
    return "unknown capture command";
  });
  // Sent after the write has ended, so whoever is told does not run under the world's lock.
  if (moved) world.tellPanels(*moved);
  return error;
}

}  // namespace orv::sim
