#include "scriptlet/startup.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>

extern char** environ;

namespace scriptlet {
namespace {

constexpr const char* kJitVariables[] = {"JSC_useJIT", "JSC_useBBQJIT", "JSC_useDFGJIT",
                                         "JSC_useFTLJIT"};

// An Olson id: relative, no "..", only the characters zone names use. Anything else
// (a path, ":/etc/localtime", a POSIX rule) would send the engine to the file system.
bool isZoneId(std::string_view id) {
  if (id.empty() || id.size() > 64 || id.front() == '/' || id.find("..") != id.npos) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '_' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void closeInheritedDescriptors() {
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
  // Kernels without close_range: every descriptor the table can hold.
  const long top = std::min<long>(::sysconf(_SC_OPEN_MAX), 65536);
  for (long fd = 3; fd < top; ++fd) ::close(static_cast<int>(fd));
}

std::vector<int> openDescriptorsAfterClose() {
  std::vector<int> open;
  for (int fd = 3; fd <= 63; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) open.push_back(fd);
  }
  return open;
}

std::string hostTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && isZoneId(tz)) return tz;
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  const std::string_view marker = "zoneinfo/";
  if (const auto at = target.rfind(marker); !ec && at != std::string::npos) {
    std::string id = target.substr(at + marker.size());
    if (isZoneId(id)) return id;
  }
  // A copied /etc/localtime names no zone; Debian also keeps the id in /etc/timezone.
  std::string id;
  std::getline(std::ifstream("/etc/timezone"), id);
  return isZoneId(id) ? id : "UTC";
}

void resetEnvironment(const std::string& timeZone) {
  // clearenv, not an unsetenv loop: glibc's unsetenv cannot remove an entry without
  // "=", so such a loop never ends on one.
  ::clearenv();
  for (const char* name : kJitVariables) ::setenv(name, "0", 1);
  ::setenv("TZ", timeZone.c_str(), 1);
  ::tzset();
}

int foreignEnvironmentCount() {
  int n = 0;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("JSC_") || entry.starts_with("TZ=")) continue;
    ++n;
  }
  return n;
}

}  // namespace scriptlet
