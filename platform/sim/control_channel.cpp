// Control commands of the simulated desktop and the thread that serves them.
#include "platform/sim/control_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "base/io/descriptor.h"
#include "base/io/lines.h"
#include "base/log/log.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_capture.h"
#include "platform/sim/sim_events.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_panel_server.h"
#include "platform/sim/sim_still_capture.h"
#include "platform/sim/sim_user_input.h"

namespace orv::sim {
namespace {

// Serves a line protocol of JSON objects through which a peer inspects and steers the simulated
// world. The channel's thread gathers bytes into lines and hands each line that is not blank to
// handleControlLine, which finds the handler in the table by its "cmd" name and completes the
// handler's object with "ok" and the request's "id". Handlers reach the state through World's
// methods or through helpers that report an error text. Either way a refusal becomes a
// CommandError, the one exception type handleControlLine turns into an error answer, so a new
// handler must refuse in the same way.
struct CommandError {
  std::string message;
};

// The values come from s.appInfo(a) rather than from the stored a.info. A missing bundle id or
// name is written as null, so the keys are present for each app.
json::Value appJson(const WorldState& s, const SimApp& a) {
  desktop::RunningApp info = s.appInfo(a);
  json::Value out{{"pid", info.pid()},
                  {"serial", info.instance.serial},
                  {"bundle_id", info.bundleId ? json::Value(*info.bundleId) : json::Value()},
                  {"name", info.localizedName ? json::Value(*info.localizedName) : json::Value()},
                  {"active", info.active},
                  {"hidden", info.hidden},
                  {"terminated", info.terminated}};
  return out;
}

// The "state" command calls this inside a single World::read, so apps, windows, focus and pointer
// are all taken from the same callback.
json::Value stateJson(const WorldState& s) {
  json::Value apps = json::Value::array();
  for (const auto& a : s.apps) apps.push_back(appJson(s, a));
  json::Value windows = json::Value::array();
  for (const auto& w : s.windows) {
    windows.push_back({{"number", w.number},
                       {"pid", w.pid},
                       {"title", w.title},
                       {"bounds", rectJson(w.bounds)},
                       {"layer", w.layer},
                       {"on_screen", s.shown(w)},
                       {"minimized", w.minimized}});
  }
  // The front pid may match no app. The lookup then gives null, and the answer carries front_pid 0
  // and a null bundle id instead of the unmatched number.
  const SimApp* front = s.app(s.front);
  json::Value out{
      {"apps", apps},
      {"windows", windows},
      {"front_pid", front ? s.front : 0},
      {"front_bundle_id",
       front && front->info.bundleId ? json::Value(*front->info.bundleId) : json::Value()},
      {"locked", s.screenLocked()},
      {"grants",
       {{"accessibility", s.grants.accessibility},
        {"screen_recording", s.grants.screenRecording},
        {"listen_event", s.grants.listenEvent}}},
      {"session", s.session ? *s.session : json::Value()},
      {"pointer",
       s.pointer ? json::Value{{"x", s.pointer->x}, {"y", s.pointer->y}} : json::Value()},
      {"mouse_grab", s.mouseGrab
                         ? json::Value{{"window", s.mouseGrab->window}, {"pid", s.mouseGrab->pid}}
                         : json::Value()}};
  return out;
}

// The pid of the live app a command names by "pid" or "bundle_id".
pid_t namedApp(const World& world, const json::Value& cmd) {
  // "pid" takes precedence: when it is given, "bundle_id" is not consulted, and a pid that matches
  // nothing is an error rather than a reason to try the bundle id.
  return world.read([&](const WorldState& s) -> pid_t {
    if (auto pid = json::getInt(cmd, "pid")) {
      if (const SimApp* a = s.app(static_cast<pid_t>(*pid))) return a->info.pid();
      throw CommandError{"no running app has pid " + std::to_string(*pid)};
    }
    if (auto bundle = json::getString(cmd, "bundle_id")) {
      // Entries marked terminated are skipped, so a later live entry with the same bundle id can
      // still be found. If several live apps share the id, the first in the list wins.
      for (const auto& a : s.apps)
        if (!a.info.terminated && a.info.bundleId == *bundle) return a.info.pid();
      throw CommandError{"no running app has bundle id " + *bundle};
    }
    throw CommandError{"name the app by pid or bundle_id"};
  });
}

// Locked is expressed by the key's presence: unlocking erases it instead of storing false. An
// absent session is first made an empty object, so after "unlock" a null session reads as {}.
void setLocked(World& world, bool locked) {
  world.write([&](WorldState& s) {
    if (!s.session) s.session = json::Value::object();
    if (locked)
      (*s.session)["CGSSessionScreenIsLocked"] = true;
    else
      s.session->erase("CGSSessionScreenIsLocked");
  });
}

using Command = std::function<json::Value(World&, const json::Value&)>;

// A command of sim_input.h: the pointer, presses and the hit test.
json::Value inputCommand(World& world, const json::Value& cmd) {
  // An empty string means success. The whole command is passed on, with its "cmd" name, which lets
  // one handler serve several table entries.
  if (std::string error = applyInputCommand(world, cmd); !error.empty()) throw CommandError{error};
  return json::Value::object();
}

// A command of sim_user_input.h: the user's own input and the event taps.
json::Value userInputCommand(World& world, const json::Value& cmd) {
  if (std::string error = applyUserInputCommand(world, cmd); !error.empty())
    throw CommandError{error};
  return json::Value::object();
}

// A command of sim_panel_server.h: this process's panels and their drags.
json::Value panelCommand(World& world, const json::Value& cmd) {
  // The return value carries the answer here, so the error comes back through a separate argument
  // and must be checked before the answer is used.
  std::string error;
  json::Value answer = applyPanelCommand(world, cmd, error);
  if (!error.empty()) throw CommandError{error};
  return answer;
}

// A command of sim_capture.h: window content and how capture behaves.
Command captureCommand(const char* name) {
  // The command name is bound in when the table is built, because applyCaptureCommand takes it as
  // an argument. Only the pointer is kept, so the name must outlive the table, as a string literal
  // does.
  return [name](World& world, const json::Value& cmd) {
    if (std::string error = applyCaptureCommand(world, name, cmd); !error.empty())
      throw CommandError{error};
    return json::Value::object();
  };
}

const std::map<std::string, Command, std::less<>>& commands() {
  // Built once, on the first call, and shared by later ones. Each handler must return an object,
  // since handleControlLine adds keys to it.
  static const std::map<std::string, Command, std::less<>> table = {
      {"state",
       [](World& w, const json::Value&) {
         return json::Value{{"state", w.read([](const WorldState& s) { return stateJson(s); })}};
       }},
      {"set_front",
       [](World& w, const json::Value& cmd) {
         if (!w.activate(namedApp(w, cmd))) throw CommandError{"that app cannot become active"};
         return json::Value::object();
       }},
      {"set_keyboard_focus",
       [](World& w, const json::Value& cmd) {
         const pid_t pid = namedApp(w, cmd);
         w.write([&](WorldState& s) { s.keyboardFocus = pid; });
         return json::Value::object();
       }},
      {"lock",
       [](World& w, const json::Value&) {
         setLocked(w, true);
         return json::Value::object();
       }},
      {"unlock",
       [](World& w, const json::Value&) {
         setLocked(w, false);
         return json::Value::object();
       }},
      {"set_grants",
       [](World& w, const json::Value& cmd) {
         const std::pair<const char*, bool GrantFlags::*> keys[] = {
             {"accessibility", &GrantFlags::accessibility},
             {"screen_recording", &GrantFlags::screenRecording},
             {"listen_event", &GrantFlags::listenEvent}};
         // All keys are checked before any is stored, so a bad value changes nothing: with
         // accessibility true and listen_event "yes", the command fails and accessibility keeps
         // its old value. A key left out leaves its grant as it was.
         for (const auto& [key, field] : keys) {
           if (json::find(cmd, key) && !json::getBool(cmd, key))
             throw CommandError{std::string(key) + " must be a boolean"};
         }
         w.write([&](WorldState& s) {
           for (const auto& [key, field] : keys)
             if (auto v = json::getBool(cmd, key)) s.grants.*field = *v;
         });
         return json::Value::object();
       }},
      {"quit_app",
       [](World& w, const json::Value& cmd) {
         w.terminate(namedApp(w, cmd));
         return json::Value::object();
       }},
      {"launch_app",
       [](World& w, const json::Value& cmd) {
         const json::Value* app = json::find(cmd, "app");
         const json::Value* windows = json::find(cmd, "windows");
         if (!app || !app->is_object()) throw CommandError{"app must be a scene app"};
         if (windows && !windows->is_array()) throw CommandError{"windows must be a list"};
         return w.write([&](WorldState& s) {
           if (std::string error = addSceneApp(s, *app); !error.empty()) throw CommandError{error};
           // Relies on addSceneApp appending the new app at the end. The reference is used until
           // the answer is built, so nothing in the loop below may add to or remove from s.apps.
           const SimApp& added = s.apps.back();
           for (const json::Value& spec : windows ? *windows : json::Value::array()) {
             // Copied because the command is const and the pid is overwritten: whatever pid the
             // spec names, the window goes to the app just launched. A spec that is not an object
             // is passed on unchanged for addSceneWindow to judge.
             json::Value window = spec;
             if (window.is_object()) window["pid"] = added.info.pid();
             if (std::string error = addSceneWindow(s, window); !error.empty())
               throw CommandError{error};
           }
           return json::Value{{"pid", added.info.pid()}, {"serial", added.info.instance.serial}};
         });
       }},
      {"set_session",
       [](World& w, const json::Value& cmd) {
         // A missing "session" is an error, while an explicit null is a valid request that clears
         // the session.
         const json::Value* session = json::find(cmd, "session");
         if (!session || !(session->is_object() || session->is_null()))
           throw CommandError{"session must be an object or null"};
         w.write([&](WorldState& s) {
           s.session = session->is_null() ? std::nullopt : std::optional<json::Value>(*session);
         });
         return json::Value::object();
       }},
      {"delay_window",
       [](World& w, const json::Value& cmd) {
         const auto number = json::getInt(cmd, "number");
         const auto afterMs = json::getInt(cmd, "after_ms");
         if (!number || !afterMs || *afterMs < 0)
           throw CommandError{"give number and after_ms >= 0"};
         // The delay counts from the world's own clock, not the system's: at 5000 ms, an after_ms
         // of 250 gives 5250. Zero is accepted and means now.
         const auto at = w.clock().now() + std::chrono::milliseconds(*afterMs);
         const bool found = w.write([&](WorldState& s) {
           SimWindow* window = s.window(static_cast<WindowId>(*number));
           if (window) window->appearsAt = at;
           return window != nullptr;
         });
         if (!found) throw CommandError{"no window has number " + std::to_string(*number)};
         return json::Value::object();
       }},
      {"posted_events",
       [](World& w, const json::Value&) {
         // Reading leaves the list as it is, so asking twice repeats the events;
         // clear_posted_events empties it.
         json::Value events = json::Value::array();
         w.read([&](const WorldState& s) {
           for (const auto& posted : s.postedEvents) events.push_back(postedEventJson(posted));
         });
         return json::Value{{"events", events}};
       }},
      {"set_window", captureCommand("set_window")},
      {"close_window", captureCommand("close_window")},
      {"set_capture", captureCommand("set_capture")},
      {"set_page",
       [](World& w, const json::Value& cmd) {
         if (std::string error = applySetPageCommand(w, cmd); !error.empty())
           throw CommandError{error};
         return json::Value::object();
       }},
      {"set_still_capture",
       [](World& w, const json::Value& cmd) {
         if (std::string error = applyStillCaptureCommand(w, cmd); !error.empty())
           throw CommandError{error};
         return json::Value::object();
       }},
      {"set_pointer_freeze", inputCommand},
      {"set_ax_hits", inputCommand},
      {"raise_window_after", inputCommand},
      {"after_events", inputCommand},
      {"user_click", userInputCommand},
      {"user_key", userInputCommand},
      {"user_move", userInputCommand},
      {"user_mouse", userInputCommand},
      {"panels", panelCommand},
      {"end_drag", panelCommand},
      {"set_event_taps", userInputCommand},
      {"disable_event_taps", userInputCommand},
      {"clear_posted_events",
       [](World& w, const json::Value&) {
         w.write([](WorldState& s) { s.postedEvents.clear(); });
         return json::Value::object();
       }},
  };
  return table;
}

}  // namespace

json::Value handleControlLine(World& world, std::string_view line) {
  auto cmd = json::parseObject(line);
  // This answer has no "id", as there is no object to take one from.
  if (!cmd) return {{"ok", false}, {"error", "not a JSON object"}};
  json::Value answer;
  auto name = json::getString(*cmd, "cmd");
  const auto& table = commands();
  // A missing name is treated as not found, so both cases share the branch below and differ only
  // in their message.
  auto it = name ? table.find(*name) : table.end();
  if (it == table.end()) {
    answer = {{"ok", false}, {"error", name ? "unknown command '" + *name + "'" : "missing cmd"}};
  } else {
    try {
      answer = it->second(world, *cmd);
      answer["ok"] = true;
    } catch (const CommandError& e) {
      answer = {{"ok", false}, {"error", e.message}};
    }
  }
  // Done last so that failures carry the id too. It is echoed unchanged, whatever its JSON type,
  // for the peer to match answers to requests.
  if (const json::Value* id = json::find(*cmd, "id")) answer["id"] = *id;
  return answer;
}

ControlChannel::ControlChannel(int fd, std::shared_ptr<World> world)
    : fd_(fd), stopFd_(::eventfd(0, EFD_CLOEXEC)), world_(std::move(world)) {
  // Started in the body, once the descriptors and the world are set, because run() uses them at
  // once.
  thread_ = std::thread([this] { run(); });
}

// The order matters: the write makes stopFd_ readable and wakes the poll, the join waits for a
// command in progress, and only then is stopFd_ closed, as the thread may be polling it until it
// ends. fd_ is not closed here.
ControlChannel::~ControlChannel() {
  const std::uint64_t one = 1;
  const ssize_t sent = ::write(stopFd_, &one, sizeof one);
  (void)sent;  // an eventfd write cannot fail short of a closed descriptor
  thread_.join();
  ::close(stopFd_);
}

void ControlChannel::run() {
  // A line that the peer leaves unended when it closes is not answered.
  io::LineSplitter lines({.maxBytes = std::numeric_limits<std::size_t>::max(),
                          .carriageReturn = io::CarriageReturn::kept});
  char buf[4096];
  for (;;) {
    // Waits without a timeout, so stopFd_ is what lets the destructor end an idle channel.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the input, so once a stop is seen, commands still unread on fd_ are dropped.
    if (fds[1].revents != 0) return;
    ssize_t n = ::read(fd_, buf, sizeof buf);
    // An interrupted read, or one that finds nothing on a non-blocking descriptor, goes back to
    // poll rather than ending the channel.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    // Reads do not follow line boundaries: a command longer than the buffer arrives in pieces, and
    // the splitter holds the unfinished part until its newline comes.
    lines.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    // One read may complete several lines. All are answered, in order, before the next poll, which
    // would not report bytes already taken from the descriptor.
    while (const auto line = lines.next()) {
      // Carriage returns are kept by the splitter, so an empty line ending in CR LF arrives as
      // "\r" and has to count as blank here.
      if (line->text.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (!io::writeAll(fd_, json::dump(handleControlLine(*world_, line->text)) + "\n")) {
        orv::log::line("[desktop-sim] ", "control channel closed while answering");
        return;
      }
    }
  }
}

}  // namespace orv::sim
