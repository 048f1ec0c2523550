// platform/web/host_web.cpp — the browser host (see host_web.h). The page's side lives in
// site/marrowtune.js as Module.page: its clock, its canvas, its animation frames, its sound.
#include "platform/web/host_web.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFramePixels = platform::kScreenWidth * platform::kScreenHeight;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr double kSlotMs = 1000.0 / 60.0;
constexpr int kAudioChunk = 4096;
// The virtual clock returns to the browser after this much page time of running.
constexpr double kVirtualSliceMs = 12.0;

int64_t RetraceNs(int64_t n) { return (n * kNsPerSecond + 59) / 60; }

int64_t AudioFramesAt(int64_t ns) {
  return (ns / kNsPerSecond) * platform::kAudioRate +
         (ns % kNsPerSecond) * platform::kAudioRate / kNsPerSecond;
}

}  // namespace

// The page's side.
EM_JS(double, js_now, (), { return Module.page.now(); });
EM_JS(double, js_display_period, (), { return Module.page.displayPeriod(); });
EM_JS(void, js_paint, (const uint32_t* rgba), { Module.page.paint(rgba); });
EM_ASYNC_JS(void, js_wait_frame, (double deadline_ms),
            { await Module.page.waitFrame(deadline_ms); });
EM_ASYNC_JS(void, js_wait_event, (double timeout_ms), { await Module.page.waitEvent(timeout_ms); });
EM_ASYNC_JS(void, js_yield, (), { await Module.page.yieldNow(); });
EM_ASYNC_JS(void, js_halt, (double show_ms, double presented, double dropped),
            { await Module.page.halt(show_ms, presented, dropped); });
EM_JS(void, js_title, (const char* title), { Module.page.setTitle(UTF8ToString(title)); });
EM_JS(void, js_icon, (const uint32_t* argb, int width, int height),
      { Module.page.setIcon(argb, width, height); });
EM_JS(void, js_cursor, (int visible), { Module.page.setCursor(visible != 0); });
EM_JS(void, js_message, (const char* caption, const char* text, int error),
      { Module.page.message(UTF8ToString(caption), UTF8ToString(text), error != 0); });
EM_JS(void, js_audio, (const int16_t* interleaved, int frames),
      { Module.page.audio(interleaved, frames); });
EM_JS(int, js_audio_open, (), { return Module.page.openAudio() ? 1 : 0; });
EM_JS(void, js_audio_close, (), { Module.page.closeAudio(); });
EM_JS(uint32_t, js_random_seed, (), { return Module.page.randomSeed(); });

namespace platform::web {

namespace {
WebHost* g_web_host = nullptr;
}

int64_t AudioFrameNow() { return g_web_host ? g_web_host->AudioFrame() : 0; }

int64_t WebHost::AudioFramesAtNs(int64_t ns) { return AudioFramesAt(ns); }

void Paint565(const uint16_t* pixels) {
  // The canvas takes bytes R, G, B, A: one little-endian word 0xAABBGGRR a pixel, each channel
  // widened by repeating its top bits.
  static std::vector<uint32_t> rgba(kFramePixels);
  for (int i = 0; i < kFramePixels; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    rgba[i] = 0xFF000000u | (b << 16) | (g << 8) | r;
  }
  js_paint(rgba.data());
}

WebHost::WebHost(const PageOptions& options)
    : options_(options), virtual_(options.virtual_clock), frame_(kFramePixels, 0) {
  std::stable_sort(options_.keys.begin(), options_.keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
  start_ms_ = js_now();
  yielded_at_ = start_ms_;
  g_web_host = this;
}

WebHost::~WebHost() {
  if (g_web_host == this) g_web_host = nullptr;
}

bool WebHost::CreateWindow(const std::string& title, const IconImage* icon) {
  js_title(title.c_str());
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->argb.size() == static_cast<size_t>(icon->width) * icon->height)
    js_icon(icon->argb.data(), icon->width, icon->height);
  return true;
}

void WebHost::DestroyWindow() {}

void WebHost::SetCursorVisible(bool visible) { js_cursor(visible ? 1 : 0); }

int64_t WebHost::NowNs() {
  if (virtual_) return virtual_ns_;
  return static_cast<int64_t>((js_now() - start_ms_) * 1e6);
}

uint32_t WebHost::Milliseconds() { return static_cast<uint32_t>(NowNs() / kNsPerMs); }

void WebHost::PullAudio(int64_t ns) {
  int64_t due = AudioFramesAt(ns) - audio_frames_done_;
  if (!audio_) {
    if (due > 0) audio_frames_done_ += due;
    return;
  }
  audio_buffer_.resize(2 * kAudioChunk);
  while (due > 0) {
    const int frames = static_cast<int>(std::min<int64_t>(due, kAudioChunk));
    audio_->RenderAudio(audio_buffer_.data(), frames);
    js_audio(audio_buffer_.data(), frames);
    audio_frames_done_ += frames;
    due -= frames;
  }
}

void WebHost::AdvanceVirtual(int64_t ns) {
  if (ns <= virtual_ns_) return;
  virtual_ns_ = ns;
  PullAudio(virtual_ns_);
}

void WebHost::Flush() {
  if (!frame_unshown_) return;
  Paint565(frame_.data());
  frame_unshown_ = false;
}

void WebHost::Present(const uint16_t* pixels) {
  if (frame_unshown_) ++dropped_;  // the previous picture never reached the screen
  std::memcpy(frame_.data(), pixels, sizeof(uint16_t) * kFramePixels);
  frame_unshown_ = true;
  ++presented_;
  if (virtual_) {
    // As the record tool's clock: on to the next retrace after now.
    int64_t n = virtual_ns_ * 60 / kNsPerSecond;
    while (RetraceNs(n) <= virtual_ns_) ++n;
    AdvanceVirtual(RetraceNs(n));
    if (options_.until_ms >= 0 && virtual_ns_ >= options_.until_ms * kNsPerMs) {
      Flush();
      // The show stands still here for good.
      js_halt(static_cast<double>(virtual_ns_ / kNsPerMs), static_cast<double>(presented_),
              static_cast<double>(dropped_));
    }
    if (js_now() - yielded_at_ >= kVirtualSliceMs) {
      Flush();
      js_yield();
      yielded_at_ = js_now();
    }
    return;
  }
  // The page's clock: slot n of the schedule is due at t0 + n/60 s. It is shown at the animation
  // frame nearest its deadline; a slot whose frame has passed returns at once and its picture is
  // replaced by the next one (a dropped present), so the show keeps its speed.
  const double period = js_display_period();
  const double half = std::min(period, kSlotMs) / 2.0;
  double now = js_now();
  ++slot_;
  double deadline = t0_ms_ + slot_ * kSlotMs;
  const double stall = std::max(2.0 * kSlotMs, 1.5 * period);
  if (restart_ || now > deadline + stall) {
    // A new start, or a stall (a hidden page, a long tick): start again, no catching up.
    restart_ = false;
    t0_ms_ = now;
    slot_ = 0;
    deadline = now;
  }
  if (now < deadline - half) {
    Flush();
    js_wait_frame(deadline - half);
  }
}

void WebHost::Sleep(uint32_t ms) {
  if (virtual_) {
    AdvanceVirtual(virtual_ns_ + static_cast<int64_t>(ms) * kNsPerMs);
    return;
  }
  Flush();
  emscripten_sleep(ms);
}

void WebHost::QueueDueKeys() {
  if (!virtual_) return;
  while (next_key_ < options_.keys.size() &&
         options_.keys[next_key_].at_ms * kNsPerMs <= virtual_ns_) {
    pending_.push_back(HostEvent{HostEvent::Kind::Char, options_.keys[next_key_].ch});
    ++next_key_;
  }
}

bool WebHost::QuitPending() {
  QueueDueKeys();
  return std::any_of(pending_.begin(), pending_.end(),
                     [](const HostEvent& e) { return e.kind == HostEvent::Kind::Quit; });
}

bool WebHost::PollEvent(HostEvent& event) {
  QueueDueKeys();
  if (pending_.empty()) return false;
  event = pending_.front();
  pending_.pop_front();
  return true;
}

void WebHost::WaitEvent(int timeout_ms) {
  QueueDueKeys();
  if (!pending_.empty()) return;
  if (virtual_) {
    int64_t target = INT64_MAX;
    if (next_key_ < options_.keys.size())
      target = std::min(target, options_.keys[next_key_].at_ms * kNsPerMs);
    if (timeout_ms >= 0) target = std::min(target, virtual_ns_ + int64_t{timeout_ms} * kNsPerMs);
    if (target == INT64_MAX) {
      // Nothing will ever come on the virtual clock: the page's own keys still may.
      Flush();
      js_wait_event(-1);
      return;
    }
    AdvanceVirtual(target);
    QueueDueKeys();
    return;
  }
  Flush();
  js_wait_event(timeout_ms);
}

bool WebHost::OpenAudio(AudioCallback* callback) {
  if (!callback || !js_audio_open()) return false;
  audio_ = callback;
  audio_frames_done_ = AudioFramesAt(NowNs());
  return true;
}

void WebHost::CloseAudio() {
  audio_ = nullptr;
  js_audio_close();
}

void WebHost::ShowMessageBox(const std::string& caption, const std::string& text,
                             MessageBoxIcon icon) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  js_message(caption.c_str(), text.c_str(), icon == MessageBoxIcon::Error ? 1 : 0);
}

uint32_t WebHost::RandomSeed() { return options_.seed ? *options_.seed : js_random_seed(); }

HostFigures WebHost::Figures() { return HostFigures{NowNs() / kNsPerMs, presented_, dropped_}; }

}  // namespace platform::web
