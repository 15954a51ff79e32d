// The permission guide's words and its app icon's path: the title and text for each
// state, the stale-row hint (a row that shows the app as allowed while the grant does
// not take effect; removing the row and adding the app again fixes that) and when it
// shows, and where a bundle keeps the icon its Info.plist names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// Seconds in one state before the stale-row hint may show.
inline constexpr double kPermGuideStaleHintSeconds = 10;
/// The most bytes of UTF-8 in an icon file name.
inline constexpr std::size_t kPermGuideMaxIconFileBytes = 255;

/// The panel's title and text.
struct PermGuideCopy {
  std::string title;
  std::string text;
  friend bool operator==(const PermGuideCopy&, const PermGuideCopy&) = default;
};

/// "enable": "Turn on <name>" and "Now turn on the switch next to <name>."; any other
/// state: "Allow <name>" and "Drag it into the list <listWhere>, or turn it on if it's
/// there.", with "in System Settings" for empty list words.
PermGuideCopy permGuideCopy(std::string_view state, std::string_view listWhere,
                            std::string_view name);

/// The hint shows once the guide has been in a known state for kPermGuideStaleHintSeconds,
/// for the pane "screenRecording" always (its grant cannot be read), otherwise only
/// while the process is not trusted.
bool permGuideShowsStaleHint(std::string_view pane, std::string_view state, double secondsInState,
                             bool trusted);
/// "Already on? Select <name>, click –, then drag it back in." (an en dash).
std::string permGuideStaleHintText(std::string_view name);

/// bundle + "/Contents/Resources/" + the icon file name, ".icns" appended when the name
/// has no extension; none for an absent or empty name, one longer than
/// kPermGuideMaxIconFileBytes, one holding "/", and "." or "..".
std::optional<std::string> permGuideIconPath(std::string_view bundle,
                                             const std::optional<std::string>& iconFile);

}  // namespace pilotd
