// The Hub's frame relay for peerwire's interop tests: encodes moving pictures with
// pilotd's preview encoder (x264) and writes each access unit as a frame record on
// stdout, once per viewer slot named on the command line, its header rewritten to name
// that session and slot as the Hub does. A line on stdin forces the next picture to be a
// key frame (the Hub's answer to a "keyframe" event); the end of stdin or a closed stdout
// ends the program.
//
//   peerwire_frame_feeder <width>x<height> <session_id>:<slot> [<session_id>:<slot> ...]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pilotd/preview/frame_record.h"
#include "pilotd/preview/h264_encoder.h"
#include "platform/h264/x264_session.h"

namespace {

constexpr int kFps = 30;

struct Target {
  std::string session;
  int slot;
};

bool writeAll(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A picture whose colour and a bar move, so every access unit differs.
void paint(orv::image::PixelBuffer& picture, int frame) {
  for (int y = 0; y < picture.height(); ++y) {
    std::uint8_t* row = picture.row(y);
    for (int x = 0; x < picture.width(); ++x) {
      const bool bar = (x + frame * 4) % picture.width() < 16;
      row[4 * x + 0] = bar ? 255 : static_cast<std::uint8_t>(frame * 3);
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = static_cast<std::uint8_t>(x);
      row[4 * x + 3] = 255;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0;
  if (argc < 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::cerr << "usage: peerwire_frame_feeder <w>x<h> <session_id>:<slot>...\n";
    return 2;
  }
  std::vector<Target> targets;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto colon = arg.rfind(':');
    if (colon == std::string::npos) return 2;
    targets.push_back({arg.substr(0, colon), std::stoi(arg.substr(colon + 1))});
  }
  ::signal(SIGPIPE, SIG_IGN);

  // Cleared by the encoder's callback once the pipe is gone.
  std::atomic<bool> writing{true};
  pilotd::H264Encoder encoder(
      std::make_shared<orv::h264::X264Backend>(), kFps,
      [&](pilotd::Bytes bytes, bool key, const orv::json::Value& header) {
        for (const auto& t : targets) {
          const orv::json::Value relayed = {{"session_id", t.session},
                                            {"slot", t.slot},
                                            {"ts_ms", header["ts_ms"]},
                                            {"key", key}};
          const auto record = pilotd::frameRecord(relayed, bytes);
          if (record && !writeAll(*record)) writing = false;
        }
      });
  std::thread([&encoder] {
    std::string line;
    while (std::getline(std::cin, line)) encoder.requestKeyframe();
    std::_Exit(0);
  }).detach();

  auto picture = orv::image::PixelBuffer::create(width, height);
  if (!picture) return 2;
  const auto start = std::chrono::steady_clock::now();
  for (int frame = 0; writing.load(); ++frame) {
    paint(*picture, frame);
    const auto now = std::chrono::steady_clock::now();
    const double pts = std::chrono::duration<double>(now - start).count();
    const auto tsMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    encoder.encode(*picture, pts, {{"stream_id", "feeder"}, {"ts_ms", tsMs}});
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 / kFps) * (frame + 1));
  }
  return 0;
}
