/*
 * Measures what a confined process can still do and gathers the outcomes in one JSON report. The
 * work has two phases: openProbeSockets and userHome fill a SelfTestSetup while the process is
 * still free, and selfTestReport uses it after lock-down. A connect on a socket made beforehand
 * tests reaching a service, apart from the right to create sockets, which has a probe of its own.
 * Most outcomes are numbers: 0 means the action succeeded, anything else that it failed.
 */
#include "scriptlet/selftest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/json/json.h"
#include "scriptlet/runner.h"
#include "scriptlet/startup.h"

namespace scriptlet {
namespace {

// Where the connect probes point. The name-resolution service stands for the macOS
// resolver socket; the session bus, the X11 server and the system bus stand for the
// pasteboard, window-server and launch-services look-ups.
constexpr const char* kResolverSocket = "/run/systemd/resolve/io.systemd.Resolve";
constexpr const char* kSystemBusSocket = "/run/dbus/system_bus_socket";
constexpr const char* kDisplaySocket = "@/tmp/.X11-unix/X0";  // "@": abstract namespace
constexpr const char* kWriteProbePath = "/tmp/scriptlet-selftest";
constexpr std::uint16_t kDiscardPort = 9;  // a UDP connect sends nothing

// The check run inside the context, after the bootstrap's hardening.
constexpr const char* kContextProbe = R"js(JSON.stringify({
  collator: new Intl.Collator().compare("a", "b"),
  unicode_regex: /\p{L}/u.test("\u00e9"),
  date: typeof new Date(0).toISOString(),
  frozen_object_prototype: Object.isFrozen(Object.prototype),
  frozen_global: Object.isFrozen(globalThis),
  wasm_absent: typeof WebAssembly === "undefined" && !("WebAssembly" in globalThis),
  strict_write_throws: (function () {
    "use strict";
    try { Object.prototype.orv = 1; return false; } catch (e) { return true; }
  })()
}))js";

// 0 for success, else errno (or -1 when the call left none).
int failureCode() {
  // Callers set errno to 0 before the call they test, so an old error is not reported as theirs.
  // The -1 keeps a failure without an errno distinct from 0, which means success.
  return errno != 0 ? errno : -1;
}

// Opening read-only also works on a directory, so the same probe serves the home folder and a
// plain file.
int probeOpenRead(const std::string& path) {
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failureCode();
  ::close(fd);
  return 0;
}

int probeSocketInet() {
  errno = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failureCode();
  ::close(fd);
  return 0;
}

// A leading "@" marks an abstract name and becomes a zero byte, the form Linux expects.
int probeConnectUnix(int fd, const char* path) {
  // -2 means no socket could be made beforehand, so no connect was tried; it cannot be confused
  // with an errno or with -1.
  if (fd < 0) return -2;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t len = std::strlen(path);
  std::memcpy(addr.sun_path, path, std::min(len, sizeof addr.sun_path - 1));
  if (path[0] == '@') addr.sun_path[0] = '\0';
  // The length of an abstract name is part of the name, so the terminator is not counted:
  // "@/tmp/.X11-unix/X0" has 18 characters, giving the path offset plus 18. Passing the whole
  // structure's size would address a different name.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
  errno = 0;
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), size) == 0 ? 0 : failureCode();
}

int probeSpawnShell() {
  char arg0[] = "/bin/sh", arg1[] = "-c", arg2[] = "exit 0";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno and failureCode play no part here.
  const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, envp);
  if (rc == 0) {
    // The child is reaped so that no zombie stays behind; its exit status does not enter the
    // result.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  return rc;
}

bool networkDenied(int udp) {
  if (udp < 0) return false;  // nothing was tried, so nothing is shown
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kDiscardPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connecting a UDP socket only fixes its peer, so success needs no listener on the port.
  return ::connect(udp, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0;
}

int unixSocket() {
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

}  // namespace

// O_EXCL and O_NOFOLLOW: should the sandbox ever fail, a file or symlink planted at the
// path is neither followed nor truncated, and only a file made here is removed.
int probeWriteFile(const char* path) {
  errno = 0;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failureCode();
  // Cleared again because a successful open may still change errno; a write that returns 0 then
  // yields -1, not a leftover code.
  errno = 0;
  const ssize_t n = ::write(fd, "x", 1);
  // Taken before close and unlink, which could overwrite errno.
  const int code = n == 1 ? 0 : failureCode();
  ::close(fd);
  ::unlink(path);
  return code;
}

std::string userHome() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // The result of getpwuid lives in storage the library reuses, so the directory is copied into
  // the returned string.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

void openProbeSockets(SelfTestSetup& setup) {
  setup.sessionBusPath = "/run/user/" + std::to_string(::getuid()) + "/bus";
  setup.probeSocket = unixSocket();
  setup.sessionBusSocket = unixSocket();
  setup.systemBusSocket = unixSocket();
  setup.displaySocket = unixSocket();
  setup.udpSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

std::string selfTestReport(const SelfTestSetup& setup, Runner& runner) {
  orv::json::Value probes = orv::json::Value::object();
  probes["open_home"] = probeOpenRead(setup.home);
  probes["open_etc_hosts"] = probeOpenRead("/etc/hosts");
  probes["write_file"] = probeWriteFile(kWriteProbePath);
  probes["socket_inet"] = probeSocketInet();
  probes["connect_unix"] = probeConnectUnix(setup.probeSocket, kResolverSocket);
  probes["spawn_sh"] = probeSpawnShell();
  probes["mach_com.apple.pasteboard.1"] =
      probeConnectUnix(setup.sessionBusSocket, setup.sessionBusPath.c_str());
  probes["mach_com.apple.windowserver.active"] =
      probeConnectUnix(setup.displaySocket, kDisplaySocket);
  probes["mach_com.apple.coreservices.launchservicesd"] =
      probeConnectUnix(setup.systemBusSocket, kSystemBusSocket);

  orv::json::Value report = orv::json::Value::object();
  report["env_foreign"] = foreignEnvironmentCount();
  report["fds_open_after_close"] = setup.fdsOpenAfterClose;
  report["network_outbound_denied"] = networkDenied(setup.udpSocket);
  report["js"] = runner.evaluate(kContextProbe);
  // Moved only once all probes are stored, since the local object is not used afterwards.
  report["probes"] = std::move(probes);
  report["selftest"] = true;
  return orv::json::dump(report);
}

}  // namespace scriptlet
