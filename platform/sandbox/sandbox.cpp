// Zero limits and the pure-computation seccomp filter.
//
// Why each rule is shaped the way it is:
// - The default action is EPERM, not a kill: the script engine makes a few calls it can
//   live without (sched_setscheduler with a real-time policy, for one) and must survive
//   the refusal.
// - Memory may never become executable: the engine runs with its JIT off, so no
//   mapping needs PROT_EXEC and refusing it removes the easiest step of an exploit.
// - clone is allowed only for threads (CLONE_THREAD, no new namespaces); the engine
//   starts and retires helper threads for the whole run. clone3 passes its flags in
//   memory the filter cannot read, so it answers ENOSYS and the C library falls back
//   to clone.
// - newfstatat is allowed only with AT_EMPTY_PATH: the C library's fstat is built on
//   it. The kernel still resolves a non-empty path under that flag, so metadata (never
//   contents) of a path stays reachable to native code; script code has no way to
//   make system calls at all.
// - The filter is synchronised to every thread (TSYNC): the engine already runs helper
//   threads when the filter goes on, and a filter without it would leave them free.
#include "platform/sandbox/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

namespace orv::sandbox {
namespace {

// Namespace flags that may never accompany a new thread.
constexpr scmp_datum_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER |
                                         CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWCGROUP;

// Calls allowed whatever their arguments, each with what needs it. None of them
// reaches anything new: they act on the descriptors, memory, threads and signals the
// process already has.
constexpr int kPlainCalls[] = {
    // Descriptors already open.
    SCMP_SYS(read),     // the Hub's lines on stdin
    SCMP_SYS(write),    // protocol lines on stdout, fatal messages on stderr
    SCMP_SYS(writev),   // the C library's fatal messages (an abort's text)
    SCMP_SYS(pread64),  // the engine's memory figure from /proc/self/statm, opened before
    SCMP_SYS(close),    // descriptors the engine opened before lock-down
    SCMP_SYS(poll),     // waiting for a non-blocking stdin or stdout
    SCMP_SYS(ppoll),    // the same wait, as other C library builds make it
    // Memory.
    SCMP_SYS(brk),      // malloc's main arena
    SCMP_SYS(munmap),   // freed blocks, finished threads' stacks
    SCMP_SYS(madvise),  // the engine's and malloc's allocators hand pages back
    SCMP_SYS(mremap),   // realloc of a large block
    // Threads: the engine starts and retires collector and scavenger threads all run.
    SCMP_SYS(futex),              // every lock, condition, semaphore and join
    SCMP_SYS(set_robust_list),    // a new thread's start in the C library
    SCMP_SYS(rseq),               // the same
    SCMP_SYS(gettid),             // the engine keeps each thread's id
    SCMP_SYS(getpid),             // the C library signals its own threads by pid and tid
    SCMP_SYS(sched_yield),        // the engine's spin locks
    SCMP_SYS(sched_getaffinity),  // the processor count, a thread's attributes
    // Time.
    SCMP_SYS(clock_nanosleep),  // sleep and usleep, the engine's back-off waits
    SCMP_SYS(clock_gettime),    // clocks, where the vDSO cannot serve them
    SCMP_SYS(gettimeofday),     // the same
    SCMP_SYS(getrandom),        // random numbers the C library draws without a descriptor
    // Signals within this process. The collector stops a thread to scan its stack by
    // signalling it (tgkill, below) and the thread waits in sigsuspend until it is
    // resumed: refused, the thread runs on while its stack is read.
    SCMP_SYS(rt_sigaction),     // handlers (abort resets SIGABRT's)
    SCMP_SYS(rt_sigprocmask),   // masks around a thread's start and in the stop handler
    SCMP_SYS(rt_sigreturn),     // returning from any handler
    SCMP_SYS(rt_sigsuspend),    // a stopped thread's wait to be resumed
    SCMP_SYS(restart_syscall),  // a timed wait or sleep going on after a handler ran
    // Exit.
    SCMP_SYS(exit),        // a thread ends
    SCMP_SYS(exit_group),  // the process ends
};

bool zeroLimit(int resource) {
  const rlimit zero{0, 0};
  return ::setrlimit(resource, &zero) == 0;
}

class Filter {
 public:
  Filter() : ctx_(seccomp_init(SCMP_ACT_ERRNO(EPERM))) {}
  ~Filter() {
    if (ctx_) seccomp_release(ctx_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool ok() const { return ctx_ != nullptr && ok_; }
  scmp_filter_ctx get() const { return ctx_; }

  void allow(int call) { add(SCMP_ACT_ALLOW, call, {}); }
  void allowIf(int call, std::initializer_list<scmp_arg_cmp> args) {
    add(SCMP_ACT_ALLOW, call, args);
  }
  void answer(int call, int error) {
    add(SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), call, {});
  }
  void attr(scmp_filter_attr a, std::uint32_t v) {
    if (ctx_ && seccomp_attr_set(ctx_, a, v) != 0) ok_ = false;
  }

 private:
  void add(std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args) {
    if (!ctx_) return;
    const int rc = seccomp_rule_add_array(ctx_, action, call, static_cast<unsigned>(args.size()),
                                          args.size() ? args.begin() : nullptr);
    if (rc != 0) ok_ = false;
  }

  scmp_filter_ctx ctx_;
  bool ok_ = true;
};

void addRules(Filter& f) {
  for (int call : kPlainCalls) f.allow(call);
  // fstat, as the C library makes it (see above).
  f.allowIf(SCMP_SYS(newfstatat), {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
  // The engine's heap and malloc's arenas, thread stacks and their guard pages; never
  // executable, whether mapped so or changed later.
  f.allowIf(SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
  f.allowIf(SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
  // The engine's helper threads; a process (fork, vfork, posix_spawn) has no
  // CLONE_THREAD.
  f.allowIf(SCMP_SYS(clone),
            {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | kNamespaceFlags, CLONE_THREAD)});
  f.answer(SCMP_SYS(clone3), ENOSYS);
  // The collector stops and resumes threads with signals; abort raises SIGABRT. Only
  // to this process's own threads.
  f.allowIf(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()))});
  // The engine lowers its helper threads' priority. Ordinary scheduling classes only;
  // a real-time class could starve the machine.
  for (scmp_datum_t policy : {SCHED_OTHER, SCHED_BATCH, SCHED_IDLE}) {
    f.allowIf(SCMP_SYS(sched_setscheduler), {SCMP_A1(SCMP_CMP_EQ, policy)});
    f.allowIf(SCMP_SYS(sched_setscheduler), {SCMP_A1(SCMP_CMP_EQ, policy | SCHED_RESET_ON_FORK)});
  }
  // The engine names each thread it starts.
  f.allowIf(SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
}

}  // namespace

bool setZeroLimits() {
  return zeroLimit(RLIMIT_FSIZE) && zeroLimit(RLIMIT_NOFILE);
}

bool enterPureComputation() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  Filter filter;
  filter.attr(SCMP_FLTATR_CTL_NNP, 1);
  filter.attr(SCMP_FLTATR_CTL_TSYNC, 1);
  addRules(filter);
  if (!filter.ok()) return false;
  return seccomp_load(filter.get()) == 0;
}

}  // namespace orv::sandbox
