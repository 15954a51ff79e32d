// Tests of the snapshot store and of writing a walk's tree as snapshot lines: epochs,
// rings per app instance and actor, ref ownership, eviction of snapshots and of the least
// recently used actors' rings, quit apps, action lines.
#include "pilotd/accessibility/snapshot_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/walk_tree.h"
#include "tests/fakes/pilotd/fake_ax_element.h"

namespace pilotd {
namespace {

using orv::desktop::AXElementRef;
using orv::desktop::ProcessInstance;
using test::FakeElement;
using test::idOf;

// Drives a fresh SnapshotStore with hand-made records, or with trees run through planWalk and
// writeSnapshot, and then probes it with ref strings. For a line that was recorded, a ref that
// resolves shows that its snapshot is still held, and STALE_REF shows that it is gone;
// axSnapshotsProcesses gives the number of rings. The predicate handed to recordSnapshot decides
// which apps count as running, so no real process is needed. Probing is not neutral, because a
// successful resolve also marks its ring as recently used. Checks of least-recent eviction
// therefore follow the last recording, except where use itself is under test.
constexpr ProcessInstance kMail{100, 1};
constexpr ProcessInstance kNotes{200, 2};

// A record of `count` element lines whose elements have ids base+1 ... base+count.
AXSnapshotRecord record(std::int64_t epoch, ProcessInstance process, std::string tag, int count,
                        int base = 0) {
  AXSnapshotRecord r;
  r.epoch = epoch;
  r.process = process;
  r.tag = std::move(tag);
  // Elements and actions grow in step, one entry per line, because a ref takes its element and its
  // action from the same position. The empty action marks a plain element line.
  for (int i = 1; i <= count; ++i) {
    r.elements.push_back(std::make_shared<FakeElement>(process, base + i));
    r.actions.emplace_back();
  }
  return r;
}

// Used where quitting plays no part, so that only the caps can remove a snapshot or a ring.
const SnapshotStore::IsRunning kAllRunning = [](const ProcessInstance&) { return true; };

// The error code resolveRef throws, or "" when it resolves.
std::string resolveCode(SnapshotStore& store, const std::string& ref, const std::string& tag) {
  // Only HelperError becomes a code; another exception leaves the function and fails the test. A
  // call that succeeds also moves the ring to the recent end of the eviction order.
  try {
    (void)store.resolveRef(ref, tag);
    return "";
  } catch (const HelperError& e) {
    return e.code;
  }
}

TEST(SnapshotStore, EpochsStartAtOneAndAreNeverShared) {
  SnapshotStore store;
  EXPECT_EQ(store.nextSnapshotEpoch(), 1);
  EXPECT_EQ(store.nextSnapshotEpoch(), 2);

  // The outer vector has its full size before a thread starts, so the captured references stay
  // valid, and each thread appends to its own inner vector without a lock.
  std::vector<std::vector<std::int64_t>> taken(8);
  std::vector<std::thread> threads;
  for (auto& mine : taken) {
    threads.emplace_back([&store, &mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(store.nextSnapshotEpoch());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& mine : taken) all.insert(mine.begin(), mine.end());
  // Eight threads take 500 epochs each after the two above. 4000 distinct values between 3 and
  // 4002 leave room for neither a duplicate nor a gap.
  EXPECT_EQ(all.size(), 4000U);
  EXPECT_EQ(*all.begin(), 3);
  EXPECT_EQ(*all.rbegin(), 4002);
}

TEST(SnapshotStore, RefsBelongToTheirActor) {
  SnapshotStore store;
  // Both snapshots are of the same app and have two lines each, so only the actor tag and the
  // epoch can tell their refs apart.
  store.recordSnapshot(record(7, kMail, "", 2), kAllRunning);
  store.recordSnapshot(record(8, kMail, "a1b2", 2), kAllRunning);
  struct Case {
    std::string ref;
    std::string actorTag;
    std::string code;
  };
  // A ref that parses but finds no line for this actor gives STALE_REF, and one that does not
  // parse gives ACTION_FAILED. Ownership is tried in both directions: an untagged caller with a
  // tagged ref, and a tagged caller with an untagged one.
  const Case cases[] = {
      {"s7:e1", "", ""},
      {"s7:e1", "a1b2", "STALE_REF"},
      {"a1b2.s8:e1", "", "STALE_REF"},
      {"a1b2.s8:e2", "a1b2", ""},
      {"a1b2.s8:e1", "zz9", "STALE_REF"},
      {"a1b2.s7:e1", "a1b2", "STALE_REF"},  // epoch 7 was taken without actor
      {"s8:e1", "", "STALE_REF"},
      {"s9:e1", "", "STALE_REF"},  // never recorded
      {"s7:e3", "", "STALE_REF"},  // one past the last ref
      {"s7:e2", "", ""},           // the last ref
      {".s7:e1", "", "ACTION_FAILED"},
      {"S7:e1", "", "ACTION_FAILED"},
      {"s7:e0", "", "ACTION_FAILED"},
      {"s7:e-2", "", "ACTION_FAILED"},
      {"s18446744073709551623:e1", "", "ACTION_FAILED"},  // 2^64 + 7 does not wrap to 7
      {"", "", "ACTION_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref + " for '" + c.actorTag + "'");
    EXPECT_EQ(resolveCode(store, c.ref, c.actorTag), c.code);
  }
}

TEST(SnapshotStore, ResolvesTheElementAndItsApp) {
  SnapshotStore store;
  // Base 30 gives the five elements the ids 31 to 35, so e4 has to lead to 34.
  store.recordSnapshot(record(3, kNotes, "a1", 5, 30), kAllRunning);
  const ResolvedRef got = store.resolveRef("a1.s3:e4", "a1");
  EXPECT_EQ(idOf(got.el), 34);
  EXPECT_EQ(got.process, kNotes);
  EXPECT_EQ(got.pid(), 200);
  EXPECT_FALSE(got.pseudo);
}

TEST(SnapshotStore, ErrorTextsNameTheRef) {
  SnapshotStore store;
  // ADD_FAILURE is reached only when the call does not throw; without it the test would pass with
  // no text compared.
  try {
    (void)store.resolveRef("s7:e", "");
    ADD_FAILURE();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.text, "ACTION_FAILED: bad ref 's7:e'; use a ref from your latest ax_snapshot");
  }
  try {
    (void)store.resolveRef("s7:e1", "");
    ADD_FAILURE();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.text, staleRefError("s7:e1").text);
  }
}

TEST(SnapshotStore, AFifthSnapshotEvictsTheFirst) {
  SnapshotStore store;
  // All five go into one ring, which holds four: recording epoch 5 pushes out epoch 1, while 2 to
  // 5 stay.
  for (int epoch = 1; epoch <= 5; ++epoch) {
    store.recordSnapshot(record(epoch, kMail, "a1", 1), kAllRunning);
  }
  EXPECT_EQ(resolveCode(store, "a1.s1:e1", "a1"), "STALE_REF");
  for (int epoch = 2; epoch <= 5; ++epoch) {
    SCOPED_TRACE(epoch);
    EXPECT_EQ(resolveCode(store, "a1.s" + std::to_string(epoch) + ":e1", "a1"), "");
  }
}

TEST(SnapshotStore, ActorsAndAppsHaveRingsOfTheirOwn) {
  SnapshotStore store;
  std::int64_t epoch = 0;
  // Each round adds one snapshot to each of four rings, so round 0 hands out epochs 1 to 4 and the
  // last round ends at 16. Every ring is then exactly full; a cap shared between actors or apps
  // would already have dropped the first epochs checked below.
  for (int round = 0; round < 4; ++round) {
    for (const char* tag : {"a1", "a2", ""})
      store.recordSnapshot(record(++epoch, kMail, tag, 1), kAllRunning);
    store.recordSnapshot(record(++epoch, kNotes, "a1", 1), kAllRunning);
  }
  EXPECT_EQ(resolveCode(store, "a1.s1:e1", "a1"), "");
  EXPECT_EQ(resolveCode(store, "a2.s2:e1", "a2"), "");
  EXPECT_EQ(resolveCode(store, "s3:e1", ""), "");
  EXPECT_EQ(resolveCode(store, "a1.s4:e1", "a1"), "");
  EXPECT_EQ(store.axSnapshotsProcesses().size(), 4U);  // mail x 3 actors, notes x 1
}

// The actor tag of the i-th actor.
std::string actor(std::size_t i) {
  return "a" + std::to_string(i);
}

// The ref of the first line of epoch `epoch` taken by actor `i`.
std::string firstRef(std::size_t i, std::int64_t epoch) {
  // Actor 3 with epoch 16 gives "a3.s16:e1". The recordings must take their tag from actor() too,
  // or the ref would belong to nobody.
  return actor(i) + ".s" + std::to_string(epoch) + ":e1";
}

TEST(SnapshotStore, TenThousandActorsKeepTheRingsOfAnAppAtTheCap) {
  SnapshotStore store;
  std::int64_t epoch = 0;
  constexpr std::size_t kActors = 10'000;
  for (std::size_t i = 0; i < kActors; ++i) {
    for (std::size_t n = 0; n < kSnapshotsPerApp; ++n) {
      store.recordSnapshot(record(++epoch, kMail, actor(i), 1), kAllRunning);
    }
    // Checked after each actor, so a passing overshoot is caught as well, and ASSERT stops at the
    // first one instead of reporting thousands.
    ASSERT_LE(store.axSnapshotsProcesses().size(), kRingsPerApp) << "after actor " << i;
  }
  EXPECT_EQ(store.axSnapshotsProcesses().size(), kRingsPerApp);
  // Actors record one after another, kSnapshotsPerApp epochs each. With four per actor, actor 0
  // ends at epoch 4 and actor 1 at epoch 8.
  const auto lastEpochOf = [](std::size_t i) {
    return static_cast<std::int64_t>((i + 1) * kSnapshotsPerApp);
  };
  // The survivors are the last kRingsPerApp actors, so this is the highest index whose ring was
  // pushed out. Testing it and its neighbour pins the exact border.
  const std::size_t lastGone = kActors - kRingsPerApp - 1;
  EXPECT_EQ(resolveCode(store, firstRef(lastGone, lastEpochOf(lastGone)), actor(lastGone)),
            "STALE_REF");
  for (std::size_t i = lastGone + 1; i < kActors; ++i) {
    SCOPED_TRACE(actor(i));
    EXPECT_EQ(resolveCode(store, firstRef(i, lastEpochOf(i)), actor(i)), "");
  }
}

TEST(SnapshotStore, TheLeastRecentlyUsedActorsRingGoesFirst) {
  struct Case {
    std::string name;
    // Done on a store holding a full set of mail rings, actor i with epoch i + 1.
    std::function<void(SnapshotStore&)> use;
    std::size_t evicted;  // the actor whose ring the next new mail actor pushes out
  };
  // Actor 0 is the oldest at the start. Where the case uses its ring, actor 1 becomes the oldest
  // and is evicted instead; where the use fails or concerns another app, actor 0 still goes.
  const Case cases[] = {
      {"untouched rings go oldest first", [](SnapshotStore&) {}, 0},
      {"resolving a ref keeps its ring",
       [](SnapshotStore& store) { (void)store.resolveRef(firstRef(0, 1), actor(0)); }, 1},
      {"a new snapshot keeps its ring",
       [](SnapshotStore& store) {
         // Actor 0 now holds epochs 1 and 1000. Its ring has room for both, so the check of epoch
         // 1 below still resolves.
         store.recordSnapshot(record(1000, kMail, actor(0), 1), kAllRunning);
       },
       1},
      {"a ref that resolves to nothing is no use",
       [](SnapshotStore& store) { (void)resolveCode(store, actor(0) + ".s1:e2", actor(0)); }, 0},
      {"another app's rings count apart",
       [](SnapshotStore& store) {
         // The same actor tags fill a whole set of rings for the other app, which must neither
         // evict mail rings nor refresh them.
         for (std::size_t i = 0; i < kRingsPerApp; ++i)
           store.recordSnapshot(record(2000 + static_cast<std::int64_t>(i), kNotes, actor(i), 1),
                                kAllRunning);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotStore store;
    for (std::size_t i = 0; i < kRingsPerApp; ++i) {
      store.recordSnapshot(record(static_cast<std::int64_t>(i) + 1, kMail, actor(i), 1),
                           kAllRunning);
    }
    c.use(store);
    // The mail rings are already at the cap, so this new tag forces exactly one of them out.
    store.recordSnapshot(record(3000, kMail, "new", 1), kAllRunning);
    for (std::size_t i = 0; i < kRingsPerApp; ++i) {
      SCOPED_TRACE(actor(i));
      // The loop covers all actors, so a second ring lost by mistake fails too. Resolving reorders
      // the rings here, but nothing is recorded afterwards.
      EXPECT_EQ(resolveCode(store, firstRef(i, static_cast<std::int64_t>(i) + 1), actor(i)),
                i == c.evicted ? "STALE_REF" : "");
    }
    EXPECT_EQ(resolveCode(store, "new.s3000:e1", "new"), "");
  }
}

TEST(SnapshotStore, RingsOfQuitAppsGoAtTheNextRecording) {
  SnapshotStore store;
  store.recordSnapshot(record(1, kMail, "", 1), kAllRunning);
  store.recordSnapshot(record(2, kMail, "a1", 1), kAllRunning);
  store.recordSnapshot(record(3, kNotes, "", 1), kAllRunning);
  // Resolving never drops a ring, whatever the apps do meanwhile.
  EXPECT_EQ(resolveCode(store, "s1:e1", ""), "");

  const auto mailQuit = [](const ProcessInstance& p) { return !(p == kMail); };
  // The recording is for Notes, yet it sweeps the rings of both mail actors, because the predicate
  // is applied to stored rings of other apps as well.
  store.recordSnapshot(record(4, kNotes, "", 1), mailQuit);
  EXPECT_EQ(resolveCode(store, "s1:e1", ""), "STALE_REF");
  EXPECT_EQ(resolveCode(store, "a1.s2:e1", "a1"), "STALE_REF");
  EXPECT_EQ(resolveCode(store, "s3:e1", ""), "");
  EXPECT_EQ(resolveCode(store, "s4:e1", ""), "");

  // The ring just written goes too when its own app is already gone.
  const auto notesQuit = [](const ProcessInstance& p) { return !(p == kNotes); };
  store.recordSnapshot(record(5, kNotes, "", 1), notesQuit);
  EXPECT_EQ(resolveCode(store, "s5:e1", ""), "STALE_REF");
  // Mail went in the earlier sweep and Notes in this one, so no ring may be left.
  EXPECT_TRUE(store.axSnapshotsProcesses().empty());
}

TEST(SnapshotStore, AReusedPidNeverResolvesTheOldAppsRefs) {
  SnapshotStore store;
  const ProcessInstance oldMail{100, 1};
  const ProcessInstance newApp{100, 9};  // the same pid, a later launch
  store.recordSnapshot(record(1, oldMail, "", 1, 10), kAllRunning);
  // Comparing the whole ProcessInstance is what tells the two launches apart; the pid alone would
  // report the old app as still running.
  const auto onlyNew = [&](const ProcessInstance& p) { return p == newApp; };
  store.recordSnapshot(record(2, newApp, "", 1, 20), onlyNew);
  EXPECT_EQ(resolveCode(store, "s1:e1", ""), "STALE_REF");
  const ResolvedRef got = store.resolveRef("s2:e1", "");
  // The bases 10 and 20 give the two apps different element ids, so 21 can only come from the new
  // app's record.
  EXPECT_EQ(idOf(got.el), 21);
  EXPECT_EQ(got.process, newApp);
}

// Parent and kids are positions in the tree vector, with -1 for a root. Nodes start as shown; a
// test clears the flag for a node without a line.
WalkNode shownNode(ProcessInstance process, int id, std::string role, std::string text, int parent,
                   std::vector<int> kids = {}, std::vector<AXPseudo> pseudos = {}) {
  WalkNode n;
  n.el = std::make_shared<FakeElement>(process, id);
  n.parent = parent;
  n.kids = std::move(kids);
  n.role = std::move(role);
  n.shown = true;
  n.text = std::move(text);
  n.pseudos = std::move(pseudos);
  return n;
}

// window > (group without line > button with a custom action), incrementor with two.
std::vector<WalkNode> stepperWindow() {
  // Each element id equals its position in the vector, so the ids compared in the tests can be
  // read as tree indices.
  std::vector<WalkNode> tree = {
      shownNode(kMail, 0, "AXWindow", R"(AXWindow "Doc")", -1, {1, 3}),
      shownNode(kMail, 1, "AXGroup", "", 0, {2}),
      shownNode(kMail, 2, "AXButton", R"(AXButton "Save")", 1, {}, {AXPseudo::custom("Flag")}),
      shownNode(kMail, 3, "AXIncrementor", "AXIncrementor", 0, {},
                {AXPseudo::increment(), AXPseudo::decrement()}),
  };
  // The hidden group takes no ref and no indent level: Save is printed as e2 directly below the
  // window, although its parent is the group.
  tree[1].shown = false;
  return tree;
}

TEST(WriteSnapshot, ElementAndActionLines) {
  const std::vector<WalkNode> tree = stepperWindow();
  const std::string prefix = refPrefix("a1", 3);
  // The limit of 500 is far above the six lines of this tree, so nothing is cut. The plan and the
  // writer get the same prefix.
  const SnapshotLines got = writeSnapshot(tree, planWalk(tree, {0}, prefix, 500), prefix);
  EXPECT_EQ(joinSnapshotLines(got.lines),
            "a1.s3:e1 AXWindow \"Doc\"\n"
            "  a1.s3:e2 AXButton \"Save\"\n"
            "    a1.s3:e3 AXAction \"Flag\" custom\n"
            "  a1.s3:e4 AXIncrementor\n"
            "    a1.s3:e5 AXAction \"increment\"\n"
            "    a1.s3:e6 AXAction \"decrement\"\n");
  EXPECT_FALSE(got.truncated);
  std::vector<int> ids;
  // An action line repeats the element it acts on, which is why 2 appears twice and 3 three times;
  // id 1 is absent because the group has no line.
  for (const auto& el : got.elements) ids.push_back(idOf(el));
  EXPECT_EQ(ids, (std::vector<int>{0, 2, 2, 3, 3, 3}));
  const std::vector<std::optional<AXPseudo>> actions = {
      std::nullopt, std::nullopt,          AXPseudo::custom("Flag"),
      std::nullopt, AXPseudo::increment(), AXPseudo::decrement()};
  EXPECT_EQ(got.actions, actions);
}

TEST(WriteSnapshot, CutRowsAreCountedNotReferenced) {
  const std::vector<WalkNode> tree = stepperWindow();
  const std::string prefix = refPrefix("", 4);
  // A limit of 3 is used up by the window, Save and its action. The incrementor is cut together
  // with its two actions but counts as 1 in both closing texts.
  const SnapshotLines got = writeSnapshot(tree, planWalk(tree, {0}, prefix, 3), prefix);
  EXPECT_EQ(joinSnapshotLines(got.lines),
            "s4:e1 AXWindow \"Doc\"\n"
            "  s4:e2 AXButton \"Save\"\n"
            "    s4:e3 AXAction \"Flag\" custom\n"
            "  \u2026 1 more not shown\n"
            "\u2026 1 elements not shown in all (snapshot size or max_nodes limit; window "
            "controls are listed first)\n");
  EXPECT_TRUE(got.truncated);
  // The two lines about omitted elements have no entry here, so the refs end at e3.
  EXPECT_EQ(got.elements.size(), 3U);
  EXPECT_EQ(joinSnapshotLines({}), "");
}

TEST(SnapshotStore, AnActionLineRefResolvesWithItsPseudoAction) {
  const std::vector<WalkNode> tree = stepperWindow();
  SnapshotStore store;
  // A new store starts at epoch 1, which the literal refs below rely on.
  const std::int64_t epoch = store.nextSnapshotEpoch();
  const std::string prefix = refPrefix("a1", epoch);
  SnapshotLines lines = writeSnapshot(tree, planWalk(tree, {0}, prefix, 500), prefix);
  // Elements and actions are moved out of the lines together, so their positions still match when
  // the store looks up a ref.
  store.recordSnapshot({epoch, kMail, "a1", std::move(lines.elements), std::move(lines.actions)},
                       kAllRunning);

  const ResolvedRef element = store.resolveRef("a1.s1:e4", "a1");
  EXPECT_EQ(idOf(element.el), 3);
  EXPECT_FALSE(element.pseudo);
  const ResolvedRef action = store.resolveRef("a1.s1:e6", "a1");
  EXPECT_EQ(idOf(action.el), 3);
  EXPECT_EQ(action.pseudo, AXPseudo::decrement());
  const ResolvedRef custom = store.resolveRef("a1.s1:e3", "a1");
  EXPECT_EQ(idOf(custom.el), 2);
  EXPECT_EQ(custom.pseudo, AXPseudo::custom("Flag"));
  // Six lines were recorded, so e7 is one past the end.
  EXPECT_EQ(resolveCode(store, "a1.s1:e7", "a1"), "STALE_REF");
}

}  // namespace
}  // namespace pilotd
