// What live previews take from the rest of the helper: the desktop, the confinement's
// view of apps, the abort state, browser recognition, the event writer, the encoder
// backend and the one frame pipe of the process, made when a preview first needs it.
#pragma once

#include <functional>
#include <memory>

#include "base/dispatch/mutex.h"
#include "base/json/json.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/activation_tripwire.h"
#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/preview/frame_pipe.h"
#include "platform/h264/compression_session.h"

namespace pilotd {

class PreviewRegistry;

struct PreviewEnv {
  PreviewEnv(HelperContext& helper, std::shared_ptr<orv::h264::CompressionBackend> encoderBackend,
             int framePipeFd = kFramePipeFD)
      : desktop(helper.desktop),
        rules(helper.desktop, helper.hub),
        abortState(helper.abortState),
        backend(std::move(encoderBackend)),
        pipeFd(framePipeFd),
        emit(helper.emit),
        browsers_(*helper.browsers),
        tripwire_(*helper.tripwire) {}
  PreviewEnv(const PreviewEnv&) = delete;
  PreviewEnv& operator=(const PreviewEnv&) = delete;

  const orv::desktop::Desktop& desktop;
  const ConfinementRules rules;
  const std::shared_ptr<AbortState> abortState;
  const std::shared_ptr<orv::h264::CompressionBackend> backend;
  const int pipeFd;

  [[nodiscard]] BrowserRecognition& browsers() const { return browsers_; }
  [[nodiscard]] ActivationTripwire& tripwire() const { return tripwire_; }
  /// Writes one event line.
  const std::function<void(const orv::json::Value& line)> emit;

  /// The frame pipe when the descriptor is a FIFO or a socket, made on first use and
  /// kept as long as the environment (every stream holds it); nullptr otherwise.
  FramePipe* framePipe() EXCLUDES(pipeMu_) {
    orv::MutexLock hold(pipeMu_);
    if (!pipe_ && FramePipe::available(pipeFd)) pipe_ = std::make_unique<FramePipe>(pipeFd);
    return pipe_.get();
  }
  /// The pipe if it was made; never makes one.
  FramePipe* existingPipe() EXCLUDES(pipeMu_) {
    orv::MutexLock hold(pipeMu_);
    return pipe_.get();
  }

 private:
  BrowserRecognition& browsers_;
  ActivationTripwire& tripwire_;
  orv::Mutex pipeMu_;
  std::unique_ptr<FramePipe> pipe_ GUARDED_BY(pipeMu_);
};

}  // namespace pilotd
