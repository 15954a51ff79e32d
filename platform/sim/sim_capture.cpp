// Simulated screen capture: painting, shareable content and streams.
#include "platform/sim/sim_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/dispatch/pool.h"
#include "base/dispatch/serial_queue.h"
#include "base/dispatch/timer.h"
#include "platform/image/pixel_buffer_pool.h"

namespace orv::sim {

using namespace desktop;

namespace {

constexpr std::uint32_t kDesktopBackground = 0x1E1E1E;
/// The band takes an eighth of the picture and moves by three eighths per content change.
constexpr int kBandParts = 8;
constexpr int kBandStep = 3;

double hostSeconds(Clock::TimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

void fillRect(image::PixelBuffer& buffer, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
  x0 = std::clamp(x0, 0, buffer.width());
  x1 = std::clamp(x1, 0, buffer.width());
  y0 = std::clamp(y0, 0, buffer.height());
  y1 = std::clamp(y1, 0, buffer.height());
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint8_t px[4] = {static_cast<std::uint8_t>(rgb & 0xFF),
                              static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                              static_cast<std::uint8_t>((rgb >> 16) & 0xFF), 0xFF};
  std::uint8_t* first = buffer.row(y0) + static_cast<std::size_t>(x0) * 4;
  for (int x = x0; x < x1; ++x) std::memcpy(buffer.row(y0) + static_cast<std::size_t>(x) * 4, px, 4);
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
  for (int y = y0 + 1; y < y1; ++y)
    std::memcpy(buffer.row(y) + static_cast<std::size_t>(x0) * 4, first, rowBytes);
}

// The window's content inside the pixel rectangle [x0, x1) x [y0, y1).
void paintWindow(image::PixelBuffer& buffer, const SimWindow& w, int x0, int y0, int x1, int y1) {
  fillRect(buffer, x0, y0, x1, y1, w.fill);
  const int height = y1 - y0;
  const int slot = static_cast<int>((w.contentSerial * kBandStep) % kBandParts);
  const int top = y0 + height * slot / kBandParts;
  const int bottom = y0 + height * (slot + 1) / kBandParts;
  fillRect(buffer, x0, top, x1, bottom, ~w.fill & 0xFFFFFF);
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v;
  return h * 0x100000001b3ULL;
}

std::uint64_t mixDouble(std::uint64_t h, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return mix(h, bits);
}

std::uint64_t mixRect(std::uint64_t h, const Rect& r) {
  h = mixDouble(h, r.origin.x);
  h = mixDouble(h, r.origin.y);
  h = mixDouble(h, r.size.width);
  return mixDouble(h, r.size.height);
}

// Left out of a display's picture: a window the filter excludes, or one whose sharing
// type is none, which every capture sees as absent.
bool excluded(const ContentFilter& filter, const SimWindow& w) {
  return w.sharingNone ||
         std::find(filter.excludedWindows.begin(), filter.excludedWindows.end(), w.number) !=
             filter.excludedWindows.end();
}

const SimDisplay* displayOf(const WorldState& s, DisplayId id) {
  for (const auto& d : s.displays)
    if (d.id == id) return &d;
  return nullptr;
}

// What a filter shows now, as one number; none when it shows nothing at all (its window
// is not shown).
std::optional<std::uint64_t> contentPrint(const WorldState& s, const ContentFilter& filter) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  if (filter.kind == ContentFilter::Kind::window) {
    const SimWindow* w = s.window(filter.window);
    if (!w || !s.shown(*w) || w->sharingNone) return std::nullopt;
    h = mix(h, w->fill);
    h = mix(h, w->contentSerial);
    return mixDouble(mixDouble(h, w->bounds.size.width), w->bounds.size.height);
  }
  const SimDisplay* d = displayOf(s, filter.display);
  if (!d) return std::nullopt;
  h = mixRect(h, d->bounds);
  for (const auto& w : s.windows) {
    if (!s.shown(w) || excluded(filter, w)) continue;
    h = mix(h, w.number);
    h = mix(h, w.fill);
    h = mix(h, w.contentSerial);
    h = mixRect(h, w.bounds);
  }
  return h;
}

// Paints what a window shows over the whole buffer.
void paintWindowPicture(const SimWindow& window, image::PixelBuffer& buffer) {
  paintWindow(buffer, window, 0, 0, buffer.width(), buffer.height());
}

// Paints what the display of the filter shows over the whole buffer; false when the
// display is not there.
bool paintDisplayPicture(const WorldState& state, const ContentFilter& filter,
                         image::PixelBuffer& buffer) {
  const SimDisplay* d = displayOf(state, filter.display);
  if (!d || d->bounds.size.width <= 0 || d->bounds.size.height <= 0) return false;
  fillRect(buffer, 0, 0, buffer.width(), buffer.height(), kDesktopBackground);
  const double sx = buffer.width() / d->bounds.size.width;
  const double sy = buffer.height() / d->bounds.size.height;
  for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it) {
    if (!state.shown(*it) || excluded(filter, *it)) continue;
    const Rect& b = it->bounds;
    paintWindow(buffer, *it, static_cast<int>(std::floor((b.minX() - d->bounds.minX()) * sx)),
                static_cast<int>(std::floor((b.minY() - d->bounds.minY()) * sy)),
                static_cast<int>(std::ceil((b.maxX() - d->bounds.minX()) * sx)),
                static_cast<int>(std::ceil((b.maxY() - d->bounds.minY()) * sy)));
  }
  return true;
}

// Paints what a filter shows over the whole buffer; false when its target is not there.
bool paintPicture(const WorldState& s, const ContentFilter& filter, image::PixelBuffer& buffer) {
  if (filter.kind == ContentFilter::Kind::window) {
    const SimWindow* w = s.window(filter.window);
    if (!w) return false;
    // A window that is not shared comes out empty.
    if (w->sharingNone) {
      std::memset(buffer.baseAddress(), 0, buffer.bytesPerRow() * static_cast<std::size_t>(buffer.height()));
    } else {
      paintWindowPicture(*w, buffer);
    }
    return true;
  }
  return paintDisplayPicture(s, filter, buffer);
}

// The picture of a filter at a size; nothing when its target is not there.
std::optional<image::PixelBuffer> render(const WorldState& s, const ContentFilter& filter,
                                         int width, int height) {
  auto buffer = image::PixelBuffer::create(width, height);
  if (!buffer || !paintPicture(s, filter, *buffer)) return std::nullopt;
  return buffer;
}

// The natural size in pixels of what a filter shows.
PixelSize naturalSize(const WorldState& s, const ContentFilter& filter) {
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
  return {std::max<std::int64_t>(1, std::llround(points.width * scale)),
          std::max<std::int64_t>(1, std::llround(points.height * scale))};
}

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
    const auto [delay, error] = world_->read([](const WorldState& s) {
      return std::make_pair(s.capture.startDelay, s.capture.startError);
    });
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
      std::lock_guard<std::mutex> hold(mu_);
      stopped_ = true;
      running_ = false;
    }
    timer_.cancel();
    if (done) dispatch::global()->async([done = std::move(done)] { done(std::nullopt); });
  }

  void updateConfiguration(const StreamConfiguration& configuration,
                           CaptureStream::CaptureCompletion done) override {
    bool restart = false;
    {
      std::lock_guard<std::mutex> hold(mu_);
      restart = running_ && configuration.fps != configuration_.fps;
      configuration_ = configuration;
      lastPrint_.reset();
    }
    if (restart) schedule();
    if (done) dispatch::global()->async([done = std::move(done)] { done(std::nullopt); });
  }

  void updateContentFilter(const ContentFilter& filter,
                           CaptureStream::CaptureCompletion done) override {
    {
      std::lock_guard<std::mutex> hold(mu_);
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
      std::lock_guard<std::mutex> hold(mu_);
      if (stopped_) return "The stream was stopped before it started.";
      std::string missing = world_->read([&](const WorldState& s) {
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
      std::lock_guard<std::mutex> hold(mu_);
      fps = std::max(1, configuration_.fps);
    }
    const auto interval = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(1.0 / fps));
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    timer_ = dispatch::Timer::repeating(interval, interval, queue_, [weak] {
      if (auto self = weak.lock()) self->look();
    });
  }

  // One look at the content, on the stream's own queue.
  void look() {
    std::unique_lock<std::mutex> hold(mu_);
    if (!running_) return;
    const double now = hostSeconds(world_->clock().now());
    CaptureSample sample;
    std::string stopError;
    const bool deliver = world_->read([&](const WorldState& s) {
      if (s.capture.stopSerial != stopSerial_) {
        stopError = s.capture.stopError.empty() ? "The stream was stopped by the system."
                                                : s.capture.stopError;
        return false;
      }
      if (stopError = targetMissing(s, filter_); !stopError.empty()) return false;
      const std::optional<std::uint64_t> print = contentPrint(s, filter_);
      if (!print) return false;
      if (print != lastPrint_) {
        if (held_ >= std::max(1, configuration_.queueDepth)) return false;
        std::shared_ptr<image::PixelBuffer> picture =
            pictures_.take(configuration_.width, configuration_.height);
        if (!picture || !paintPicture(s, filter_, *picture)) return false;
        sample.image = std::move(picture);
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
        case SimCaptureSettings::Stamps::invalid: break;
        case SimCaptureSettings::Stamps::future:
          sample.presentationTime = now + s.capture.futureSeconds;
          break;
      }
      return true;
    });
    if (!stopError.empty()) {
      running_ = false;
      hold.unlock();
      timer_.cancel();  // from inside its own callback: returns at once
      stoppedBySystem(stopError);
      return;
    }
    if (!deliver) return;
    lastSample_ = now;
    ++held_;
    hold.unlock();
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    sampleQueue_->async([weak, sample = std::move(sample)] {
      auto self = weak.lock();
      if (!self) return;
      bool running = false;
      {
        std::lock_guard<std::mutex> again(self->mu_);
        running = self->running_;
      }
      if (running)
        if (auto delegate = self->delegate_.lock()) delegate->didOutputSample(*self, sample);
      std::lock_guard<std::mutex> again(self->mu_);
      --self->held_;
    });
  }

  void stoppedBySystem(const std::string& error) {
    std::weak_ptr<SimCaptureStream> weak = weak_from_this();
    dispatch::global()->async([weak, error] {
      auto self = weak.lock();
      if (!self) return;
      if (auto delegate = self->delegate_.lock()) delegate->didStopWithError(*self, error);
    });
  }

  const std::shared_ptr<World> world_;
  const std::weak_ptr<CaptureStreamDelegate> delegate_;
  const std::shared_ptr<dispatch::Executor> sampleQueue_;
  const std::shared_ptr<dispatch::SerialQueue> queue_;
  dispatch::Timer timer_;

  std::mutex mu_;
  ContentFilter filter_;                    // under mu_
  StreamConfiguration configuration_;       // under mu_
  bool running_ = false;                    // under mu_
  bool stopped_ = false;                    // under mu_
  std::uint64_t stopSerial_ = 0;            // under mu_
  std::optional<std::uint64_t> lastPrint_;  // under mu_
  double lastSample_ = 0;                   // under mu_
  int held_ = 0;                            // under mu_: samples handed over, not yet handled
  // A steady flow of pictures reuses one buffer, as a capture's surface pool does.
  image::PixelBufferPool pictures_{1};
};

}  // namespace

std::optional<image::PixelBuffer> renderWindowPicture(const SimWindow& window, int width,
                                                      int height) {
  auto buffer = image::PixelBuffer::create(width, height);
  if (buffer) paintWindowPicture(window, *buffer);
  return buffer;
}

std::optional<image::PixelBuffer> renderDisplayPicture(const WorldState& state,
                                                       const desktop::ContentFilter& filter,
                                                       int width, int height) {
  auto buffer = image::PixelBuffer::create(width, height);
  if (!buffer || !paintDisplayPicture(state, filter, *buffer)) return std::nullopt;
  return buffer;
}

void SimScreenCapture::shareableContent(bool /*excludeDesktopWindows*/, bool onScreenWindowsOnly,
                                        ContentCompletion done) {
  dispatch::global()->async([world = world_, onScreenWindowsOnly, done = std::move(done)] {
    ShareableContent content = world->read([&](const WorldState& s) {
      ShareableContent c;
      for (const auto& d : s.displays) c.displays.push_back({d.id, d.bounds});
      for (const auto& w : s.windows) {
        const bool shown = s.shown(w);
        if (onScreenWindowsOnly && !shown) continue;
        ShareableWindow sw{w.number, std::nullopt, w.bounds, shown};
        if (s.app(w.pid)) sw.owningPid = w.pid;
        c.windows.push_back(sw);
      }
      return c;
    });
    done(std::move(content), "");
  });
}

void SimScreenCapture::captureImage(const ContentFilter& filter,
                                    const StreamConfiguration& configuration,
                                    ImageCompletion done) {
  dispatch::global()->async([world = world_, filter, configuration, done = std::move(done)] {
    std::string error;
    auto picture = world->read([&](const WorldState& s) -> std::optional<image::PixelBuffer> {
      if (error = targetMissing(s, filter); !error.empty()) return std::nullopt;
      PixelSize size{configuration.width, configuration.height};
      if (size.width <= 0 || size.height <= 0) size = naturalSize(s, filter);
      auto made = render(s, filter, static_cast<int>(size.width), static_cast<int>(size.height));
      if (!made) error = "The image could not be made.";
      return made;
    });
    done(std::move(picture), error);
  });
}

std::shared_ptr<CaptureStream> SimScreenCapture::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<CaptureStreamDelegate> delegate,
    std::shared_ptr<dispatch::Executor> sampleQueue) {
  return std::make_shared<SimCaptureStream>(world_, filter, configuration, std::move(delegate),
                                            std::move(sampleQueue));
}

}  // namespace orv::sim
