// Blocking byte input for the two readers of the sidecar (control lines on stdin,
// frame records on the media pipe), with a way to end a blocked read from another
// thread at shutdown.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

namespace peerwire {

/// The outcome of one read.
struct ReadResult {
  enum class Status { Data, End, Interrupted, Failed };
  Status status = Status::Data;
  std::size_t n = 0;  ///< bytes read (Data)
  std::string error;  ///< the failure's text (Failed)
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Blocks until at least one byte, the end of input, an interruption or a failure.
  virtual ReadResult read(std::span<char> buffer) = 0;
  /// Ends a blocked read and every later one with Interrupted. Thread-safe.
  virtual void interrupt() = 0;
};

/// A file descriptor read with poll, so that interrupt() ends a blocked read. The
/// descriptor is neither made non-blocking nor closed.
class FdSource final : public ByteSource {
 public:
  /// `name` appears in failure texts ("read <name>: bad file descriptor"). A negative
  /// `fd` stands for a descriptor that is not open: every read fails with EBADF.
  FdSource(int fd, std::string name);
  ~FdSource() override;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  ReadResult read(std::span<char> buffer) override;
  void interrupt() override;

 private:
  ReadResult failure(int err) const;
  int fd_;
  std::string name_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> interrupted_{false};
};

}  // namespace peerwire
