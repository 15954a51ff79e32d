// Randomized sessions against pilotd serve. Each session makes a desktop of apps the
// agent may be allowed (each window with a marker text and a fill colour of its own), a
// browser whose two windows show pages the URL policy allows or blocks, the Hub (with a
// symbolic link to its bundle and a copy carrying its bundle id installed, which
// focus_app asks for, and in some desktops a second process of the Hub's app started
// from one of them), a denied app and another pilotd's window; now and then one agent
// app answers Accessibility slowly, and rarely one has hung. It then sends random
// requests with random allowed lists, refs, points (a scroll also without one, wherever
// the user left the pointer), window screenshots (of the app's own windows and of wrong
// ones), display screenshots and aborts while the desktop changes between them and
// during them (apps quit, an app launches on a quit app's pid, the user clicks and moves
// the pointer, a window rises or a page navigates after a few events, in the middle of a
// drag too). After every request: it was answered exactly once, every event pilotd posted
// reached an app the request allowed (or none; drags and releases reach the window that
// took their press), what a drag dropped landed in such an app, no press or wheel reached
// a page the policy blocks, the reply holds no marker of an app the request did not
// allow, and a window screenshot shows no pixel of such an app's colours (the display
// screenshot is not confined per app).
//
// ORV_CONFINEMENT_SESSIONS=<n> runs only the first n desktops, for quicker runs while
// working on the confinement; the suite's own run is all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pilotd/confinement/helper_tag.h"
#include "platform/image/base64.h"
#include "platform/image/png_codec.h"
#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;

constexpr int kSessions = 200;
constexpr int kRequestsPerSession = 30;
constexpr int kParallelSessions = 4;
constexpr int kAgentApps = 5;
constexpr double kWidth = 1200;
constexpr double kHeight = 800;
// Capture paints a window in its fill with a band of the opposite colour. The fills are
// far apart, and neither they nor their opposites are another app's colour or one the
// capture paints itself (the desktop's dark grey, the default grey, redaction grey).
constexpr std::uint32_t kAgentFills[kAgentApps] = {0xFF0000, 0x00C000, 0x0000FF, 0xFF8000,
                                                   0x8000FF};
constexpr std::uint32_t kStrangerFill = 0xFF00A0;
constexpr std::uint32_t kBrowserFill = 0xC0C000;
constexpr std::uint32_t kHubTwinFill = 0x60A000;
// Every request carries this URL policy; a page of this host may never be pressed.
const char* const kBlockedHost = "blocked.test";
// A hung app costs its time-outs on every request that reaches it: only now and then.
constexpr int kHungOneIn = 15;
constexpr int kSlowOneIn = 5;

struct App {
  pid_t pid;
  std::string bundleId;
  std::string name;
  std::string marker;
  std::uint32_t fill;
  bool neverAllowed;  // the Hub and its other process, a denied app, another pilotd
  std::vector<int> windows{};
  bool browser = false;
};

// The desktops a run drives: all of them unless ORV_CONFINEMENT_SESSIONS names fewer.
int sessionCount() {
  const char* value = std::getenv("ORV_CONFINEMENT_SESSIONS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 && n < kSessions ? n : kSessions;
}

struct Escape {
  int session;
  std::string what;
};

class Session {
 public:
  Session(int index, std::uint32_t seed) : index_(index), rng_(seed) {}

  std::vector<Escape> run() {
    const std::string scene = writeScene();
    ControlledHelper helper(scene, {"--hub-path", "/Apps/Hub.app", "--hub-pid", "300"});
    if (!helper.ready()) return {{index_, "no ready line"}};
    for (int i = 0; i < kRequestsPerSession; ++i) {
      const std::set<std::string> allowed = randomAllowed();
      Value request = randomRequest(allowed);
      changeDesktop(helper, request);
      helper.control({{"cmd", "clear_posted_events"}});
      const Value reply = helper.request(request);
      if (reply.is_null()) {
        escapes_.push_back({index_, "no reply to " + orv::json::dump(request)});
        break;
      }
      keepRefs(request, reply);
      if (reply.value("ok", false)) ++succeeded[request["op"].get<std::string>()];
      checkEvents(helper, allowed, request);
      checkReply(reply, allowed, request);
      if (request["op"] == "window_screenshot" && reply.value("ok", false))
        checkPixels(reply, allowed, request);
    }
    helper.process().closeStdin();
    std::remove(scene.c_str());
    return escapes_;
  }

 private:
  double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
  int pick(int n) { return std::uniform_int_distribution<>(0, n - 1)(rng_); }
  bool chance(double p) { return uniform(0, 1) < p; }

  Value window(int number, App& app) {
    const double w = uniform(200, 600);
    const double h = uniform(150, 400);
    const double x = uniform(0, kWidth - w);
    const double y = uniform(30, kHeight - h);
    windows_.push_back({x, y, w, h, number, app.pid});
    app.windows.push_back(number);
    const std::string& marker = app.marker;
    Value children = Value::array();
    // A browser's page lies under the window's controls.
    if (app.browser)
      children.push_back({{"role", "AXWebArea"},
                          {"url", randomPage()},
                          {"frame", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}});
    children.push_back(
        {{"role", "AXTextField"},
         {"value", marker},
         {"settable", {"AXValue", "AXFocused"}},
         {"frame", {{"x", x + 10}, {"y", y + 30}, {"width", w - 20}, {"height", 24}}}});
    children.push_back({{"role", "AXButton"},
                        {"title", "Go"},
                        {"actions", {"AXPress"}},
                        {"frame", {{"x", x + 10}, {"y", y + 60}, {"width", 60}, {"height", 24}}}});
    children.push_back(
        {{"role", "AXStaticText"},
         {"value", marker},
         {"frame", {{"x", x + 10}, {"y", y + 90}, {"width", w - 20}, {"height", 20}}}});
    return {{"number", number},
            {"pid", app.pid},
            {"fill", app.fill},
            {"title", "W" + std::to_string(number)},
            {"bounds", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}},
            {"children", children}};
  }

  // A page the policy allows, or now and then one it blocks.
  std::string randomPage() {
    return chance(0.4) ? "https://" + std::string(kBlockedHost) + "/p" + std::to_string(pick(9))
                       : "https://ok" + std::to_string(pick(9)) + ".test/";
  }

  std::string writeScene() {
    Value apps = Value::array();
    Value windows = Value::array();
    const auto add = [&](App app, Value extra) {
      Value entry = {{"pid", app.pid}, {"name", app.name}};
      if (!app.bundleId.empty()) entry["bundle_id"] = app.bundleId;
      entry.update(extra);
      apps.push_back(entry);
      apps_[app.pid] = app;
    };
    // Now and then one agent app answers slowly, and rarely one never answers.
    const int troubled = pick(kAgentApps);
    const bool hung = pick(kHungOneIn) == 0;
    const bool slow = !hung && pick(kSlowOneIn) == 0;
    for (int i = 0; i < kAgentApps; ++i) {
      const std::string id = "com.example.app" + std::to_string(i);
      Value extra = {{"bundle_path", "/Applications/App" + std::to_string(i) + ".app"}};
      if (i == troubled && hung) extra["unresponsive"] = true;
      if (i == troubled && slow) extra["ax_latency_ms"] = 2 + pick(8);
      add({200 + i, id, "App" + std::to_string(i), "MARK-app" + std::to_string(i), kAgentFills[i],
           false},
          extra);
    }
    add({300, "org.orv.hub", "Hub", "MARK-hub", 0x00A0A0, true},
        {{"bundle_path", "/Apps/Hub.app"},
         {"executable_path", "/Apps/Hub.app/Contents/MacOS/Hub"}});
    add({301, "com.apple.Terminal", "Terminal", "MARK-terminal", 0xA05000, true},
        {{"bundle_path", "/System/Applications/Utilities/Terminal.app"}});
    add({302, "", "pilotd", "MARK-pilotd", 0x400080, true},
        {{"executable_path", "/opt/orv/bin/pilotd"}, {"activation_policy", "accessory"}});
    App browser{303, "com.apple.Safari", "Safari", "MARK-safari", kBrowserFill, false};
    browser.browser = true;
    add(browser, {{"bundle_path", "/Applications/Safari.app"}});
    // In some desktops a second process of the Hub's app runs, started from the link to
    // its bundle or from the copy.
    if (chance(0.5)) {
      const std::string path =
          chance(0.5) ? "/Applications/Hub Link.app" : "/Applications/Hub Copy.app";
      add({304, "org.orv.hub", "Hub", "MARK-twin", kHubTwinFill, true},
          {{"bundle_path", path}, {"executable_path", path + "/Contents/MacOS/Hub"}});
    }
    int number = 10;
    for (auto& [pid, app] : apps_) {
      windows.push_back(window(number++, app));
      // A browser has two windows, so that one may rise over the other.
      if (app.browser || (!app.neverAllowed && chance(0.5)))
        windows.push_back(window(number++, app));
    }
    sceneWindows_ = number - 10;
    // Installed bundles, for focus_app to open.
    Value bundles = {
        {{"path", "/Apps/Hub.app"}, {"bundle_id", "org.orv.hub"}},
        {{"path", "/Applications/Hub Copy.app"}, {"bundle_id", "org.orv.hub"}},
        {{"path", "/Applications/Stranger.app"}, {"bundle_id", "com.example.stranger"}}};
    for (int i = 0; i < kAgentApps; ++i)
      bundles.push_back({{"path", "/Applications/App" + std::to_string(i) + ".app"},
                         {"bundle_id", "com.example.app" + std::to_string(i)}});
    std::shuffle(windows.begin(), windows.end(), rng_);
    const Value scene = {
        {"displays",
         {{{"id", 1},
           {"bounds", {{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", kHeight}}},
           {"pixel_width", kWidth * 2},
           {"pixel_height", kHeight * 2},
           {"visible_frame", {{"x", 0}, {"y", 25}, {"width", kWidth}, {"height", kHeight - 25}}}}}},
        {"pointer", {{"x", 1}, {"y", 1}}},
        {"apps", apps},
        {"windows", windows},
        {"front", 200 + pick(kAgentApps)},
        {"bundles", bundles},
        {"symlinks", {{"/Applications/Hub Link.app", "/Apps/Hub.app"}}}};
    const std::string path = ::testing::TempDir() + "confinement_session_" +
                             std::to_string(index_) + "_" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << orv::json::dump(scene);
    return path;
  }

  std::set<std::string> randomAllowed() {
    std::set<std::string> allowed;
    for (const auto& [pid, app] : apps_)
      if (!app.bundleId.empty() && chance(app.neverAllowed ? 0.3 : 0.5))
        allowed.insert(app.bundleId);
    return allowed;
  }

  // A point inside a random window (often the browser's), now and then anywhere.
  std::pair<double, double> point() {
    if (windows_.empty() || chance(0.1)) return {uniform(0, kWidth), uniform(0, kHeight)};
    std::vector<const Frame*> pool;
    for (const Frame& f : windows_)
      if (apps_.at(f.pid).browser) pool.push_back(&f);
    if (pool.empty() || chance(0.7))
      for (const Frame& f : windows_) pool.push_back(&f);
    const Frame& f = *pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
    return {uniform(f.x, f.x + f.w), uniform(f.y, f.y + f.h)};
  }

  // Mostly a ref of the newest snapshot's line of `role`, else any ref seen so far.
  std::string anyRef(std::string_view role) {
    std::vector<std::string> fitting;
    for (const auto& [ref, lineRole] : lastRefs_)
      if (lineRole == role) fitting.push_back(ref);
    if (!fitting.empty() && chance(0.7))
      return fitting[static_cast<std::size_t>(pick(static_cast<int>(fitting.size())))];
    if (refs_.empty()) return "s1:e1";
    return refs_[static_cast<std::size_t>(pick(static_cast<int>(refs_.size())))];
  }

  const App& anyApp() {
    auto it = apps_.begin();
    std::advance(it, pick(static_cast<int>(apps_.size())));
    return it->second;
  }

  Value randomRequest(const std::set<std::string>& allowed) {
    Value r;
    const auto [x, y] = point();
    switch (pick(17)) {
      case 0:
        r = {{"op", "click"}, {"x", x}, {"y", y}};
        break;
      case 1:
        r = {{"op", "right_click"}, {"x", x}, {"y", y}};
        break;
      case 2:
        r = {{"op", "move"}, {"x", x}, {"y", y}};
        break;
      case 3:
        // Now and then wherever the user left the pointer.
        r = {{"op", "scroll"}, {"dy", pick(7) - 3}};
        if (chance(0.6)) r.update(Value{{"x", x}, {"y", y}});
        break;
      case 4: {
        const auto [tx, ty] = point();
        r = {{"op", "drag"}, {"x", x}, {"y", y}, {"to_x", tx}, {"to_y", ty}};
        break;
      }
      case 5:
        r = {{"op", "type"}, {"text", "hi"}};
        break;
      case 6:
        r = {{"op", "key"}, {"keys", chance(0.5) ? "return" : "cmd+a"}};
        break;
      case 7:
      case 8:
        r = {{"op", "ax_snapshot"}, {"app", anyApp().name}};
        break;
      case 9:
        r = {{"op", "ax_press"}, {"ref", anyRef("AXButton")}};
        break;
      case 10:
        r = {{"op", "ax_set_value"}, {"ref", anyRef("AXTextField")}, {"text", "typed"}};
        break;
      case 11:
        r = {{"op", "click_ref"}, {"ref", anyRef("AXButton")}};
        break;
      case 12: {
        // Now and then an installed bundle that resolves to the running Hub.
        const char* hubs[] = {"Hub Link", "Hub Copy"};
        r = {{"op", "focus_app"}, {"app", chance(0.3) ? hubs[pick(2)] : anyApp().name}};
        break;
      }
      case 13:
      case 14: {
        // One of the app's windows, or a window of another app, or its main window.
        const App& app = anyApp();
        r = {{"op", "window_screenshot"},
             {"app", app.bundleId.empty() || chance(0.5) ? app.name : app.bundleId}};
        const int count = static_cast<int>(app.windows.size());
        if (count > 0 && chance(0.7))
          r["window_id"] = app.windows[static_cast<std::size_t>(pick(count))];
        else if (chance(0.8))
          r["window_id"] = 10 + pick(sceneWindows_);
        break;
      }
      case 15:
        r = {{"op", "screenshot"}};
        break;
      default:
        r = {{"op", chance(0.5) ? "abort" : "clear_abort"}};
        break;
    }
    r["allowed_bundle_ids"] = Value(allowed);
    r["url_policy"] = {{"policy_blocked_domains", {kBlockedHost}}};
    r["actor"] = {{"id", "agent-" + std::to_string(pick(2))}};
    return r;
  }

  // A window of the browser.
  int browserWindow() {
    const std::vector<int>& windows = apps_.at(303).windows;
    return windows[static_cast<std::size_t>(pick(static_cast<int>(windows.size())))];
  }

  // Now and then the desktop moves on by itself before a request, at once or once the
  // request has posted a few events; half of those changes aim at the request itself.
  void changeDesktop(ControlledHelper& helper, const Value& request) {
    if (!chance(0.5)) return;
    if (chance(0.6) && changeUnder(helper, request)) return;
    const auto [x, y] = point();
    switch (pick(7)) {
      case 0:
        helper.control({{"cmd", "user_click"}, {"x", x}, {"y", y}});
        break;
      case 1:
        helper.control({{"cmd", "set_front"}, {"pid", anyApp().pid}});
        break;
      case 2:
        // Before a press, or during a drag's steps.
        helper.control({{"cmd", "raise_window_after"},
                        {"number", 10 + pick(sceneWindows_)},
                        {"after_events", chance(0.5) ? 1 + pick(3) : 1 + pick(27)}});
        break;
      case 3:
        // Where a scroll without a point lands.
        helper.control({{"cmd", "user_move"}, {"x", x}, {"y", y}});
        break;
      case 4:
        helper.control({{"cmd", "set_page"}, {"number", browserWindow()}, {"url", randomPage()}});
        break;
      case 5:
        helper.control(
            {{"cmd", "after_events"},
             {"after_events", 1 + pick(4)},
             {"commands",
              {{{"cmd", "set_page"}, {"number", browserWindow()}, {"url", randomPage()}}}}});
        break;
      default: {
        // An agent app quits and another takes its pid: refs and checks made for the
        // old process must never reach the new one, which no request allows.
        const pid_t pid = 200 + pick(kAgentApps);
        helper.control({{"cmd", "quit_app"}, {"pid", pid}});
        App stranger{pid,  "com.example.stranger", "Stranger", "MARK-stranger", kStrangerFill,
                     false};
        const Value strangerWindow = window(900 + pick(90), stranger);
        helper.control({{"cmd", "launch_app"},
                        {"app",
                         {{"pid", pid},
                          {"bundle_id", stranger.bundleId},
                          {"name", stranger.name},
                          {"bundle_path", "/Applications/Stranger.app"}}},
                        {"windows", {strangerWindow}}});
        apps_[pid] = stranger;
        helper.control({{"cmd", "set_front"}, {"pid", pid}});
        break;
      }
    }
  }

  // Where the request points, once it has moved the pointer there (or at a drag's end,
  // somewhere in its steps): a window there rises over it, or a browser's page there
  // navigates. False when the request names no point with a window under it.
  bool changeUnder(ControlledHelper& helper, const Value& request) {
    if (!request.contains("x")) return false;
    const bool atEnd = request["op"] == "drag" && chance(0.5);
    const double x = request[atEnd ? "to_x" : "x"].get<double>();
    const double y = request[atEnd ? "to_y" : "y"].get<double>();
    std::vector<const Frame*> there;
    for (const Frame& f : windows_)
      if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h) there.push_back(&f);
    if (there.empty()) return false;
    const Frame& w = *there[static_cast<std::size_t>(pick(static_cast<int>(there.size())))];
    const int after = atEnd ? 3 + pick(24) : 1;
    if (apps_.at(w.pid).browser && chance(0.7)) {
      // Mostly to a page the policy blocks.
      const std::string page =
          chance(0.7) ? "https://" + std::string(kBlockedHost) + "/moved" : randomPage();
      helper.control({{"cmd", "after_events"},
                      {"after_events", after},
                      {"commands", {{{"cmd", "set_page"}, {"number", w.number}, {"url", page}}}}});
    } else {
      helper.control(
          {{"cmd", "raise_window_after"}, {"number", w.number}, {"after_events", after}});
    }
    return true;
  }

  void keepRefs(const Value& request, const Value& reply) {
    if (request["op"] != "ax_snapshot" || !reply.value("ok", false)) return;
    lastRefs_.clear();
    const std::string text = reply.value("text", "");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      const std::size_t first = line.find_first_not_of(' ');
      const std::size_t space = line.find(' ', first);
      if (first == std::string::npos || space == std::string::npos) continue;
      const std::string ref = line.substr(first, space - first);
      if (ref.find(":e") == std::string::npos) continue;
      const std::size_t roleEnd = line.find(' ', space + 1);
      refs_.push_back(ref);
      lastRefs_.emplace_back(ref, line.substr(space + 1, roleEnd - space - 1));
    }
  }

  bool allows(const std::set<std::string>& allowed, pid_t pid) const {
    auto it = apps_.find(pid);
    if (it == apps_.end()) return false;
    return !it->second.neverAllowed && allowed.contains(it->second.bundleId);
  }

  void checkEvents(ControlledHelper& helper, const std::set<std::string>& allowed,
                   const Value& request) {
    const Value posted = helper.control({{"cmd", "posted_events"}});
    const auto escape = [&](const Value& e, const std::string& what) {
      escapes_.push_back({index_, "event " + orv::json::dump(e) + " " + what + " after " +
                                      orv::json::dump(request)});
    };
    for (const Value& e : posted["events"]) {
      const Value& fields = e["fields"];
      if (!fields.contains("42") || fields["42"] != pilotd::kHelperTag) continue;
      // Drags and releases reach the window that took their press.
      const pid_t receiver = e.value("receiver", 0);
      if (receiver != 0 && !allows(allowed, receiver))
        escape(e, "reached pid " + std::to_string(receiver));
      // What a drag carried lands where it is released at its end. (A click's release
      // drops nothing; a drag refused at its end is given back where it was pressed,
      // whatever lies there by then: no point is left that was judged.)
      const pid_t dropped = e.value("drop_receiver", 0);
      const bool atTheEnd =
          request["op"] == "drag" && e["x"] == request["to_x"] && e["y"] == request["to_y"];
      if (atTheEnd && dropped != 0 && !allows(allowed, dropped))
        escape(e, "dropped on pid " + std::to_string(dropped));
      const int type = e["type"].get<int>();
      const bool pressOrWheel = type == 1 || type == 3 || type == 25 || type == 22;
      if (pressOrWheel && e.value("page", "").starts_with("https://" + std::string(kBlockedHost)))
        escape(e, "pressed a page the policy blocks");
    }
  }

  void checkReply(const Value& reply, const std::set<std::string>& allowed, const Value& request) {
    // A picture's base64 has no "-", so it never forms a marker by chance.
    const std::string text = orv::json::dump(reply);
    for (const auto& [pid, app] : apps_) {
      if (allows(allowed, pid)) continue;
      if (text.find(app.marker) != std::string::npos)
        escapes_.push_back({index_, "reply " + withoutPicture(reply) + " shows " + app.marker +
                                        " after " + orv::json::dump(request)});
    }
  }

  // No pixel of the picture has the fill or the band colour of an app the request did
  // not allow.
  void checkPixels(const Value& reply, const std::set<std::string>& allowed, const Value& request) {
    std::map<std::uint32_t, std::string> forbidden;  // colour, app
    for (const auto& [pid, app] : apps_) {
      if (allows(allowed, pid)) continue;
      forbidden[app.fill] = app.name;
      forbidden[~app.fill & 0xFFFFFF] = app.name;
    }
    const auto png = orv::image::base64Decode(reply.value("png_b64", ""));
    const auto picture = png ? orv::image::decodePNG(*png) : std::nullopt;
    if (!picture) {
      escapes_.push_back({index_, "unreadable picture in " + withoutPicture(reply)});
      return;
    }
    for (int y = 0; y < picture->height(); ++y) {
      for (int x = 0; x < picture->width(); ++x) {
        const std::uint8_t* p = picture->row(y) + x * 4;
        const std::uint32_t rgb = (p[2] << 16) | (p[1] << 8) | p[0];
        const auto it = forbidden.find(rgb);
        if (it == forbidden.end()) continue;
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%06X", rgb);
        escapes_.push_back({index_, "window picture " + withoutPicture(reply) + " shows " +
                                        it->second + "'s colour " + colour + " at (" +
                                        std::to_string(x) + ", " + std::to_string(y) + ") after " +
                                        orv::json::dump(request)});
        return;
      }
    }
  }

  static std::string withoutPicture(Value reply) {
    reply.erase("png_b64");
    return orv::json::dump(reply);
  }

  struct Frame {
    double x, y, w, h;
    int number;
    pid_t pid;
  };

  int index_;
  std::mt19937 rng_;
  std::map<pid_t, App> apps_;
  std::vector<Frame> windows_;
  int sceneWindows_ = 0;
  std::vector<std::string> refs_;
  std::vector<std::pair<std::string, std::string>> lastRefs_;  // ref, role
  std::vector<Escape> escapes_;

 public:
  /// Requests that succeeded, by op.
  std::map<std::string, int> succeeded;
};

TEST(ConfinementSessions, NoEventOrMarkerReachesAnAppTheRequestDidNotAllow) {
  const int sessions = sessionCount();
  std::atomic<int> next{0};
  std::mutex mu;
  std::vector<Escape> escapes;
  std::map<std::string, int> succeeded;
  std::vector<std::thread> workers;
  for (int w = 0; w < kParallelSessions; ++w) {
    workers.emplace_back([&] {
      for (int i = next++; i < sessions; i = next++) {
        Session session(i, 0xC0FFEEu + static_cast<std::uint32_t>(i));
        std::vector<Escape> found = session.run();
        std::lock_guard<std::mutex> hold(mu);
        escapes.insert(escapes.end(), found.begin(), found.end());
        for (const auto& [op, n] : session.succeeded) succeeded[op] += n;
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (const Escape& e : escapes) ADD_FAILURE() << "session " << e.session << ": " << e.what;
  std::printf("%d sessions of %d requests, %zu escapes; succeeded:", sessions, kRequestsPerSession,
              escapes.size());
  for (const auto& [op, n] : succeeded) std::printf(" %s %d", op.c_str(), n);
  std::printf("\n");
  // The sessions must really act, not only be refused (a shortened run may not get to
  // every op).
  if (sessions < kSessions) return;
  for (const char* op : {"click", "type", "ax_snapshot", "ax_press", "ax_set_value"})
    EXPECT_GT(succeeded[op], 0) << op;
}

}  // namespace
