// The pointer ops: click, double click, right click, move, drag and scroll, and the
// app_at op that reports what lies under a point.
//
// Each op reads its points, judges them (`checkPoint`, the browser page there), places
// the pointer, judges the target and its page again right before every press
// (`recheckHit`, the page check), posts its events through the input gate with fixed
// pauses between them, and afterwards checks that no denied or disallowed app came to
// the front. A scroll without a point judges the pointer's location instead; a drag
// judges its end again before it releases there. The ops run one at a time on the
// serial request queue, confined to the allowed apps their request carries, under its
// URL policy and actor tag;
// their pauses block that queue. An abort takes effect at the next event (the gate
// drops it), ends a drag's steps, and at the op's next explicit check; a press that went
// out is always released.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/confinement/input_gate.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// The pauses of the pointer ops.
inline constexpr std::chrono::milliseconds kAfterPlacing{40};
inline constexpr std::chrono::milliseconds kBeforeScroll{30};
inline constexpr std::chrono::milliseconds kPressHold{25};
inline constexpr std::chrono::milliseconds kAfterPress{50};
inline constexpr std::chrono::milliseconds kAfterDragPress{40};
inline constexpr std::chrono::milliseconds kDragStepPause{12};
/// A drag moves in this many steps, the last one landing on its end point.
inline constexpr int kDragSteps = 24;
/// How long the move op waits for the pointer after its event, and after its warp.
inline constexpr std::chrono::milliseconds kMoveEventWait{200};
inline constexpr std::chrono::milliseconds kMoveWarpWait{100};
/// The most lines one scroll moves either way.
inline constexpr std::int64_t kScrollLineLimit = 20;

/// What the pointer ops read and post through, made once per process.
struct PointerEnv {
  /// Over the context (which outlives it) and the process's one input gate.
  PointerEnv(HelperContext& context, std::shared_ptr<InputGate> gate);

  const orv::desktop::Desktop& desktop;
  const ConfinementRules rules;
  const HitTester hits;
  const std::shared_ptr<InputGate> gate;
  const AbortState& abortState;
  TakeoverState& takeover;
  BrowserRecognition& browsers;
};

enum class MouseButtonName { left, right };

/// click, double_click and right_click: `count` presses of the button at the request's
/// point; `expected` is the process instance the presses must reach (click_ref's
/// element), else the point's target when the op begins.
orv::json::Value doClick(PointerEnv& env, const PointerRequest& request, MouseButtonName button,
                         int count, const std::optional<orv::desktop::ProcessInstance>& expected);
/// move: the pointer to the point, by event or else by warp; {"moved", "method", "x", "y"}.
orv::json::Value doMove(PointerEnv& env, const PointerRequest& request);
/// drag: press at (x, y), 24 dragged steps, release at (to_x, to_y); released at (x, y)
/// instead when the end point no longer passes (TARGET_CHANGED) or an abort came.
orv::json::Value doDrag(PointerEnv& env, const PointerRequest& request);
/// scroll: one wheel event of dy and dx lines, at the point or, judged there, wherever
/// the pointer is.
orv::json::Value doScroll(PointerEnv& env, const PointerRequest& request);
/// app_at: the apps at the point and whether the pointer gate would refuse it.
orv::json::Value doAppAt(PointerEnv& env, const PointerRequest& request);

}  // namespace pilotd
