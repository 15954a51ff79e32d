/*
 * Checks how the global flag, the actor marks and the foreground tag combine into the answer that
 * stops an op. A table sets all three on a state and reads back one verdict, while the second test
 * takes a single state through repeated, cleared and absent marks. Both run on one thread, so they
 * cover the logic and not the locking.
 */
#include "pilotd/core/abort_state.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

TEST(AbortState, ForegroundOpStopsOnTheGlobalFlagOrItsOwnActor) {
  const struct {
    const char* name;
    bool global;
    std::vector<std::string> abortedActors;
    std::string fgTag;
    bool fgAborted;
  } cases[] = {
      {"nothing aborted", false, {}, "a2qe1s", false},
      {"global flag, op without actor", true, {}, "", true},
      {"global flag, op of an actor", true, {}, "a2qe1s", true},
      {"own actor aborted", false, {"a2qe1s"}, "a2qe1s", true},
      {"another actor aborted", false, {"anlwl"}, "a2qe1s", false},
      {"an actor aborted, op without actor", false, {"a2qe1s"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per row, since marks would carry over: the "own actor aborted" mark would turn
    // the next row's expected false into true.
    AbortState state;
    state.setAborted(c.global);
    for (const auto& tag : c.abortedActors) state.setActorAborted(tag, true);
    state.setCurrentFgTag(c.fgTag);
    EXPECT_EQ(state.isFgAborted(), c.fgAborted);
  }
}

TEST(AbortState, ActorMarksAreASet) {
  AbortState state;
  // Raised first so that the last check can show it outlived the mark changes.
  state.setAborted(true);
  EXPECT_FALSE(state.isActorAborted("")) << "no actor is never an aborted actor";

  state.setActorAborted("a2qe1s", true);
  state.setActorAborted("a2qe1s", true);
  EXPECT_TRUE(state.isActorAborted("a2qe1s"));
  EXPECT_FALSE(state.isActorAborted("anlwl"));
  state.setActorAborted("a2qe1s", false);
  EXPECT_FALSE(state.isActorAborted("a2qe1s")) << "one clear undoes a repeated abort";
  state.setActorAborted("anlwl", false);  // removing an absent tag changes nothing
  EXPECT_TRUE(state.isAborted()) << "actor marks never touch the global flag";
}

}  // namespace
}  // namespace pilotd
