// Simulated screen capture: painting, shareable content and streams.
#include "platform/sim/sim_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/dispatch/mutex.h"
#include "base/dispatch/pool.h"
#include "base/dispatch/serial_queue.h"
#include "base/dispatch/timer.h"

namespace orv::sim {

using namespace desktop;

namespace {

// Seconds since the clock's own epoch. Sample times and the one-second idle pacing both use this
// scale, so they can be subtracted from each other.
double hostSeconds(Clock::TimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The pointer leads into the world's state, so it must not outlive the read or write that supplied
// the state.
const SimDisplay* displayOf(const WorldState& s, DisplayId id) {
  for (const auto& d : s.displays)
    if (d.id == id) return &d;
  return nullptr;
}

// Whether a stream of the filter sees anything now: not a window that is not shown or
// not shared.
bool streamSees(const WorldState& s, const ContentFilter& filter) {
  if (filter.kind == ContentFilter::Kind::display) return true;
  const SimWindow* w = s.window(filter.window);
  return w && s.shown(*w) && !w->sharingNone;
}

// The natural size in pixels of what a filter shows.
PixelSize naturalSize(const WorldState& s, const ContentFilter& filter) {
  // There must be at least one display. Its scale serves for every target: 800 pixels over 400
  // points gives 2, so a 200 x 160 point window becomes 400 x 320 pixels. A main display without a
  // pixel size counts as scale 1.
  const SimDisplay& main = s.displays.front();
  const double scale = main.pixels && main.bounds.size.width > 0
                           ? static_cast<double>(main.pixels->width) / main.bounds.size.width
                           : 1.0;
  Size points;
  if (filter.kind == ContentFilter::Kind::window) {
    if (const SimWindow* w = s.window(filter.window)) points = w->bounds.size;
  } else if (const SimDisplay* d = displayOf(s, filter.display)) {
    points = d->bounds.size;
  }
  // The floor of 1 keeps a very small target from rounding to an empty picture.
  return {std::max<std::int64_t>(1, std::llround(points.width * scale)),
          std::max<std::int64_t>(1, std::llround(points.height * scale))};
}

// Empty when the target exists. A window also needs its app to be alive, while a minimized one
// still counts as present: streamSees() only makes the stream quiet for it, whereas a missing
// target ends the stream.
std::string targetMissing(const WorldState& s, const ContentFilter& filter) {
  if (filter.kind == ContentFilter::Kind::window) {
    const SimWindow* w = s.window(filter.window);
    if (!w || !s.app(w->pid)) return "The window is no longer available.";
    return "";
  }
  return displayOf(s, filter.display) ? "" : "The display is no longer available.";
}

class SimCaptureStream final : public CaptureStream,
                               public std::enable_shared_from_this<SimCaptureStream> {
 public:
  SimCaptureStream(std::shared_ptr<World> world, ContentFilter filter,
                   StreamConfiguration configuration, std::weak_ptr<CaptureStreamDelegate> delegate,
                   std::shared_ptr<dispatch::Executor> sampleQueue)
      : world_(std::move(world)),
        delegate_(std::move(delegate)),
        sampleQueue_(std::move(sampleQueue)),
        queue_(dispatch::SerialQueue::create("orv.sim.capture")),
        filter_(std::move(filter)),
        configuration_(configuration) {}

  ~SimCaptureStream() override { timer_.cancel(); }

  void startCapture(CaptureStream::CaptureCompletion done) override {
    // Delay and error are taken now, so a later change of the settings does not alter a start
    // already under way. The target is checked only after the delay, in begin().
    const auto [delay, error] = world_->read([](const WorldState& s) {
      return std::make_pair(s.capture.startDelay, s.capture.startError);
    });
    // The pending start does not keep the stream alive. If the last owner lets go during the
    // delay, the completion still runs, with an error.
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    dispatch::after(delay, dispatch::global(), [weak, done = std::move(done), error] {
      auto self = weak.lock();
      if (!self) {
        done("The stream was released before it started.");
        return;
      }
      done(self->begin(error));
    });
  }

  void stopCapture(CaptureStream::CaptureCompletion done) override {
    {
      MutexLock hold(mu_);
      // This is never cleared, so a stop that arrives during the start delay makes begin() refuse,
      // and a stopped stream cannot be started again.
      stopped_ = true;
      running_ = false;
    }
    // Cancelled with mu_ released, because a look in progress needs that lock to finish.
    timer_.cancel();
    if (done) dispatch::global()->async([done = std::move(done)] { done(std::nullopt); });
  }

  void updateConfiguration(const StreamConfiguration& configuration,
                           CaptureStream::CaptureCompletion done) override {
    bool restart = false;
    {
      MutexLock hold(mu_);
      // Only a running stream with a new rate needs a new timer. Before the start the
      // configuration is just stored, and begin() schedules with it.
      restart = running_ && configuration.fps != configuration_.fps;
      configuration_ = configuration;
      // The print describes the content, not the picture's size. Without this reset, a still
      // window would go on showing its old size after a resize of the stream.
      lastPrint_.reset();
    }
    if (restart) schedule();
    if (done) dispatch::global()->async([done = std::move(done)] { done(std::nullopt); });
  }

  void updateContentFilter(const ContentFilter& filter,
                           CaptureStream::CaptureCompletion done) override {
    {
      MutexLock hold(mu_);
      // Setting an equal filter again causes no extra picture. The new target is not checked here;
      // if it is missing, the next look stops the stream.
      if (filter_ != filter) lastPrint_.reset();
      filter_ = filter;
    }
    if (done) dispatch::global()->async([done = std::move(done)] { done(std::nullopt); });
  }

 private:
  // The start's outcome: none when the stream now runs.
  std::optional<std::string> begin(const std::string& error) {
    if (!error.empty()) return error;
    {
      // Lock order: the stream's mu_ first, then the world's lock inside read(). look() does the
      // same, and code running under the world's lock must not take mu_.
      MutexLock hold(mu_);
      if (stopped_) return "The stream was stopped before it started.";
      std::string missing = world_->read([&](const WorldState& s) {
        mu_.assertHeld();  // read runs it here, under the stream's lock
        // Stops ordered before this moment do not count for this stream. If the serial is 2 here,
        // the stream runs until a look finds another value, such as 3.
        stopSerial_ = s.capture.stopSerial;
        return targetMissing(s, filter_);
      });
      if (!missing.empty()) return missing;
      running_ = true;
    }
    schedule();
    return std::nullopt;
  }

  void schedule() {
    int fps = 0;
    {
      MutexLock hold(mu_);
      // A rate of zero or below becomes one look a second, which also avoids a division by zero.
      // At 30 the interval is about 33 ms.
      fps = std::max(1, configuration_.fps);
    }
    const auto interval = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(1.0 / fps));
    // The stream owns the timer, so a strong reference in its callback would keep the stream alive
    // for as long as the timer runs.
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    timer_ = dispatch::Timer::repeating(interval, interval, queue_, [weak] {
      if (auto self = weak.lock()) self->look();
    });
  }

  // One look at the content, on the stream's own queue.
  void look() {
    MutexLock hold(mu_);
    // A look may already be queued when the stream stops; it ends here.
    if (!running_) return;
    const double now = hostSeconds(world_->clock().now());
    CaptureSample sample;
    std::optional<PictureArt> drawn;  // painted once the world's lock is released
    std::string stopError;
    const bool deliver = world_->read([&](const WorldState& s) {
      mu_.assertHeld();  // read runs it here, under the stream's lock
      if (s.capture.stopSerial != stopSerial_) {
        stopError = s.capture.stopError.empty() ? "The stream was stopped by the system."
                                                : s.capture.stopError;
        return false;
      }
      if (stopError = targetMissing(s, filter_); !stopError.empty()) return false;
      if (!streamSees(s, filter_)) return false;
      std::optional<PictureArt> art = pictureArt(s, filter_, configuration_.showsCursor);
      if (!art) return false;
      const std::uint64_t print = artPrint(*art);
      // An empty lastPrint_ differs from every print, so the first look, or the first after a
      // reset, counts as a change.
      if (print != lastPrint_) {
        // This returns before lastPrint_ is updated, so the change stays pending. With a depth of
        // 3 and 3 samples held, each look skips until one is handled, then delivers the content as
        // it is by then, not the pictures in between.
        if (held_ >= std::max(1, configuration_.queueDepth)) return false;
        drawn = std::move(art);
        // The override applies to picture samples only; idle ones below keep their status.
        sample.status = s.capture.status ? *s.capture.status
                                         : json::Value(static_cast<std::int64_t>(FrameStatus::complete));
        lastPrint_ = print;
      } else if (now - lastSample_ >= 1.0) {
        sample.status = static_cast<std::int64_t>(FrameStatus::idle);
      } else {
        return false;
      }
      switch (s.capture.stamps) {
        case SimCaptureSettings::Stamps::valid: sample.presentationTime = now; break;
        // The sample keeps the presentation time it was created with.
        case SimCaptureSettings::Stamps::invalid: break;
        case SimCaptureSettings::Stamps::future:
          sample.presentationTime = now + s.capture.futureSeconds;
          break;
      }
      return true;
    });
    if (!stopError.empty()) {
      // Cleared before the lock is released, so samples still waiting on the sample queue are not
      // delivered after the stop.
      running_ = false;
      hold.unlock();
      timer_.cancel();  // from inside its own callback: returns at once
      stoppedBySystem(stopError);
      return;
    }
    if (!deliver) return;
    if (drawn) {
      // Painting works from the copied art, so the world can be changed meanwhile. mu_ stays held,
      // so configuration and filter cannot change under it.
      sample.image = composePicture(*drawn, configuration_.width, configuration_.height);
      if (!sample.image) return;
    }
    // Uses the real time even when the stamp is invalid or in the future, so those settings do not
    // disturb the idle pacing.
    lastSample_ = now;
    // Idle samples count as held too, although only pictures are turned away when the depth is
    // reached.
    ++held_;
    hold.unlock();
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    sampleQueue_->async([weak, sample = std::move(sample)] {
      auto self = weak.lock();
      if (!self) return;
      bool running = false;
      {
        MutexLock again(self->mu_);
        // Asked again at delivery, since the stream may have stopped while the sample waited. mu_
        // is released before the delegate is called, so the delegate can call stopCapture() or an
        // update without locking itself out.
        running = self->running_;
      }
      if (running)
        if (auto delegate = self->delegate_.lock()) delegate->didOutputSample(*self, sample);
      MutexLock again(self->mu_);
      // Room returns once the delegate's call has ended, or at once when the sample was not
      // delivered. A slow delegate therefore slows down the pictures.
      --self->held_;
    });
  }

  void stoppedBySystem(const std::string& error) {
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    // The stop is told from the global pool, not the sample queue, and without mu_.
    dispatch::global()->async([weak, error] {
      auto self = weak.lock();
      if (!self) return;
      if (auto delegate = self->delegate_.lock()) delegate->didStopWithError(*self, error);
    });
  }

  const std::shared_ptr<World> world_;
  // Weak, so the stream does not keep its receiver alive; once the receiver is gone, samples are
  // dropped silently.
  const std::weak_ptr<CaptureStreamDelegate> delegate_;
  const std::shared_ptr<dispatch::Executor> sampleQueue_;
  const std::shared_ptr<dispatch::SerialQueue> queue_;
  dispatch::Timer timer_;

  Mutex mu_;
  ContentFilter filter_ GUARDED_BY(mu_);
  StreamConfiguration configuration_ GUARDED_BY(mu_);
  bool running_ GUARDED_BY(mu_) = false;
  bool stopped_ GUARDED_BY(mu_) = false;
  std::uint64_t stopSerial_ GUARDED_BY(mu_) = 0;
  // Print of the last picture chosen for delivery; empty asks for a fresh one at the next look.
  std::optional<std::uint64_t> lastPrint_ GUARDED_BY(mu_);
  double lastSample_ GUARDED_BY(mu_) = 0;
  int held_ GUARDED_BY(mu_) = 0;  // samples handed over, not yet handled
};

}  // namespace

void SimScreenCapture::shareableContent(bool /*excludeDesktopWindows*/, bool onScreenWindowsOnly,
                                        ContentCompletion done) {
  // The task holds the world, not this object, so the capture object may go away before the answer
  // comes.
  dispatch::global()->async([world = world_, onScreenWindowsOnly, done = std::move(done)] {
    ShareableContent content = world->read([&](const WorldState& s) {
      ShareableContent c;
      for (const auto& d : s.displays) c.displays.push_back({d.id, d.bounds});
      for (const auto& w : s.windows) {
        const bool shown = s.shown(w);
        if (onScreenWindowsOnly && !shown) continue;
        ShareableWindow sw{w.number, std::nullopt, w.bounds, shown};
        // A window whose app is gone is still listed, but without an owner.
        if (s.app(w.pid)) sw.owningPid = w.pid;
        c.windows.push_back(sw);
      }
      return c;
    });
    // Called after the read has ended, so the receiver may use the world itself. No error is
    // reported on this path.
    done(std::move(content), "");
  });
}

void SimScreenCapture::captureImage(const ContentFilter& filter,
                                    const StreamConfiguration& configuration,
                                    ImageCompletion done) {
  dispatch::global()->async([world = world_, filter, configuration, done = std::move(done)] {
    std::string error;
    std::optional<PictureArt> art;
    PixelSize size{configuration.width, configuration.height};
    world->read([&](const WorldState& s) {
      if (error = targetMissing(s, filter); !error.empty()) return;
      // One side at zero or below is enough to replace both with the natural size.
      if (size.width <= 0 || size.height <= 0) size = naturalSize(s, filter);
      // The art is taken under the world's lock and painted after it, so a large still does not
      // hold up changes to the world.
      art = pictureArt(s, filter, configuration.showsCursor);
    });
    std::optional<image::PixelBuffer> picture;
    if (art) {
      picture = composeOwnedPicture(*art, static_cast<int>(size.width), static_cast<int>(size.height));
    }
    // A missing target keeps its own message; this one covers art or a buffer that could not be
    // made.
    if (error.empty() && !picture) error = "The image could not be made.";
    done(std::move(picture), error);
  });
}

std::shared_ptr<CaptureStream> SimScreenCapture::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<CaptureStreamDelegate> delegate,
    std::shared_ptr<dispatch::Executor> sampleQueue) {
  // The stream must be held by a shared_ptr, since its callbacks use weak_from_this(). It does
  // nothing until startCapture().
  return std::make_shared<SimCaptureStream>(world_, filter, configuration, std::move(delegate),
                                            std::move(sampleQueue));
}

}  // namespace orv::sim
