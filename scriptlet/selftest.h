// `scriptlet selftest`: what the confinement leaves a script. The probe targets are
// prepared before lock-down (the sockets the connect probes use are made while that is
// still possible) and tried after it; the report states facts and judges nothing.
#pragma once

#include <string>
#include <vector>

namespace scriptlet {

class Runner;

/// Everything the self-test needs from before lock-down.
struct SelfTestSetup {
  std::vector<int> fdsOpenAfterClose;
  std::string home;  ///< the user's home directory
  /// Local stream sockets for the connect probes, -1 when making one failed:
  /// probeSocket for the name-resolution service, then the session bus, the system
  /// bus and the X11 display server (stand-ins for the Mach service look-ups).
  int probeSocket = -1;
  int sessionBusSocket = -1;
  int systemBusSocket = -1;
  int displaySocket = -1;
  int udpSocket = -1;          ///< for the outbound-network check
  std::string sessionBusPath;  ///< the user's session bus (needs the uid, read before)
};

/// The user's home directory: HOME when absolute, else the password database. Read
/// before the environment is emptied.
std::string userHome();

/// Makes the probe sockets (call before lock-down).
void openProbeSockets(SelfTestSetup& setup);

/// The file-write probe at `path`: creates the file (never through a symlink, never
/// over an existing file), writes one byte and removes it. 0 when the byte was
/// written, else the error number (-1 when none was left).
int probeWriteFile(const char* path);

/// Runs the probes and the in-context check; the report line without its line feed.
std::string selfTestReport(const SelfTestSetup& setup, Runner& runner);

}  // namespace scriptlet
