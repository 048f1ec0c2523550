// platform/mpris/mpris_player.cpp — the MPRIS player on sd-bus. The bus connection is used on the
// owner's thread only: a watcher thread waits for the connection to have work (a call to answer,
// a message to write, a time-out) and posts one round of processing to the owner's thread, then
// waits until that round has told it what to wait for next.
#include "platform/mpris/mpris_player.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/components/system.h"

namespace platform::mpris {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// How long start-up waits for the bus to answer before going on without it.
constexpr uint64_t kCallTimeoutUs = 2'000'000;
constexpr int kMessagesPerRound = 32;

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Only letters, digits and _ may stand in an object path's element.
std::string PathElement(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out.empty() ? std::string("_") : out;
}

}  // namespace

struct Player::Impl {
  PlayerSettings settings;
  sd_bus* bus = nullptr;
  sd_bus_slot* root_slot = nullptr;
  sd_bus_slot* player_slot = nullptr;
  std::string bus_name;
  bool playing = false;
  Track track;

  // Shared with the watcher thread.
  std::mutex mutex;
  short events = 0;
  uint64_t timeout_us = UINT64_MAX;  // absolute, CLOCK_MONOTONIC; UINT64_MAX: none
  bool stop = false;
  int bus_fd = -1;
  int wake_fd = -1;  // an eventfd: new things to wait for, or the end
  std::thread watcher;

  ~Impl() { Close(); }

  // Owner's thread: the watcher ends, the connection goes.
  void Close() {
    if (watcher.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      Wake();
      watcher.join();
    }
    if (wake_fd >= 0) close(wake_fd);
    wake_fd = -1;
    sd_bus_slot_unref(root_slot);
    sd_bus_slot_unref(player_slot);
    root_slot = player_slot = nullptr;
    // No flush: a bus that has stopped reading must not hold the program up.
    if (bus) sd_bus_close_unref(bus);
    bus = nullptr;
    bus_name.clear();
  }

  void Wake() const {
    const uint64_t one = 1;
    if (wake_fd >= 0) (void)!write(wake_fd, &one, sizeof one);
  }

  // Owner's thread: what the connection waits for now, handed to the watcher.
  void Rearm() {
    if (!bus) return;
    const int wanted = sd_bus_get_events(bus);
    uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &until) < 0) until = UINT64_MAX;
    {
      std::lock_guard<std::mutex> lock(mutex);
      events = static_cast<short>(wanted < 0 ? 0 : wanted);
      timeout_us = until;
    }
    Wake();
  }

  // Owner's thread: what the connection has to do now, a bounded number of messages at a time so
  // that a client calling without pause cannot hold the show up (the rest comes in the next
  // round). A connection that fails (the bus gone) is closed: the player just disappears.
  void Process() {
    if (!bus) return;
    int r = 0;
    for (int n = 0; n < kMessagesPerRound && (r = sd_bus_process(bus, nullptr)) > 0; ++n) {
    }
    if (r < 0) {
      Close();
      return;
    }
    Rearm();
  }

  // The watcher thread: never touches the connection, only its descriptor.
  void Watch(std::weak_ptr<Impl> self) {
    bool waiting_for_round = false;
    while (true) {
      short wanted = 0;
      int timeout_ms = -1;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop) return;
        wanted = events;
        if (!waiting_for_round && timeout_us != UINT64_MAX) {
          const uint64_t now = MonotonicUs();
          const uint64_t left = timeout_us > now ? timeout_us - now : 0;
          timeout_ms = static_cast<int>(std::min<uint64_t>((left + 999) / 1000, INT_MAX));
        }
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {bus_fd, waiting_for_round ? short{0} : wanted, 0}};
      const int n = poll(fds, waiting_for_round ? 1 : 2, timeout_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        (void)!read(wake_fd, &count, sizeof count);
        waiting_for_round = false;
        continue;
      }
      if (waiting_for_round) continue;
      // The connection has work, or its time-out is due: one round on the owner's thread, which
      // then says (Rearm) what to wait for next.
      waiting_for_round = true;
      settings.post([self] {
        if (auto impl = self.lock()) impl->Process();
      });
    }
  }

  // --- the bus's calls (owner's thread, inside Process) ---

  static int Root(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                  void* userdata, sd_bus_error*) {
    const auto* impl = static_cast<const Impl*>(userdata);
    const std::string name = property;
    if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList")
      return sd_bus_message_append(reply, "b", 0);
    if (name == "Identity")
      return sd_bus_message_append(reply, "s", impl->settings.identity.c_str());
    if (name == "DesktopEntry")
      return sd_bus_message_append(reply, "s", impl->settings.desktop_entry.c_str());
    // SupportedUriSchemes, SupportedMimeTypes: the player opens nothing.
    return sd_bus_message_append(reply, "as", 0);
  }

  static int PlayerProperty(sd_bus*, const char*, const char*, const char* property,
                            sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const auto* impl = static_cast<const Impl*>(userdata);
    const std::string name = property;
    if (name == "PlaybackStatus")
      return sd_bus_message_append(reply, "s", impl->playing ? "Playing" : "Stopped");
    if (name == "Metadata") return impl->AppendMetadata(reply);
    if (name == "Rate" || name == "Volume" || name == "MinimumRate" || name == "MaximumRate")
      return sd_bus_message_append(reply, "d", 1.0);
    if (name == "CanGoNext" || name == "CanGoPrevious") return sd_bus_message_append(reply, "b", 1);
    if (name == "CanPlay" || name == "CanControl") return sd_bus_message_append(reply, "b", 1);
    // CanPause, CanSeek: a song plays on until the next one.
    return sd_bus_message_append(reply, "b", 0);
  }

  int AppendMetadata(sd_bus_message* reply) const {
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0 || !playing) return r < 0 ? r : sd_bus_message_close_container(reply);
    // Built by appending: GCC 12 reports a false overlap inside a chain of operator+ here.
    std::string path = "/";
    path += PathElement(settings.name);
    path += "/track/";
    path += PathElement(track.id);
    auto entry = [&](const char* key, const char* type, auto&&... values) {
      if (r < 0) return;
      if ((r = sd_bus_message_open_container(reply, 'e', "sv")) < 0) return;
      if ((r = sd_bus_message_append(reply, "s", key)) < 0) return;
      if ((r = sd_bus_message_open_container(reply, 'v', type)) < 0) return;
      if ((r = sd_bus_message_append(reply, type, values...)) < 0) return;
      if ((r = sd_bus_message_close_container(reply)) < 0) return;
      r = sd_bus_message_close_container(reply);
    };
    auto list_entry = [&](const char* key, const std::vector<std::string>& list) {
      std::vector<const char*> items;
      for (const std::string& item : list) items.push_back(item.c_str());
      items.push_back(nullptr);
      if (r < 0) return;
      if ((r = sd_bus_message_open_container(reply, 'e', "sv")) < 0) return;
      if ((r = sd_bus_message_append(reply, "s", key)) < 0) return;
      if ((r = sd_bus_message_open_container(reply, 'v', "as")) < 0) return;
      if ((r = sd_bus_message_append_strv(reply, const_cast<char**>(items.data()))) < 0) return;
      if ((r = sd_bus_message_close_container(reply)) < 0) return;
      r = sd_bus_message_close_container(reply);
    };
    entry("mpris:trackid", "o", path.c_str());
    entry("xesam:title", "s", track.title.c_str());
    list_entry("xesam:artist", track.artists);
    if (!track.comment.empty()) list_entry("xesam:comment", {track.comment});
    if (track.track_number > 0)
      entry("xesam:trackNumber", "i", static_cast<int32_t>(track.track_number));
    if (track.length_us > 0) entry("mpris:length", "x", static_cast<int64_t>(track.length_us));
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }

  static int Nothing(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
  }
  static int NotSupported(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED,
                            "This player plays on: it can be skipped, not paused or stopped.");
  }
  static int Next(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* impl = static_cast<Impl*>(userdata);
    if (impl->settings.next) impl->settings.next();
    return sd_bus_reply_method_return(call, "");
  }
  static int Previous(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* impl = static_cast<Impl*>(userdata);
    if (impl->settings.previous) impl->settings.previous();
    return sd_bus_reply_method_return(call, "");
  }

  void Changed() {
    if (!bus) return;
    sd_bus_emit_properties_changed(bus, kObjectPath, kPlayerInterface, "PlaybackStatus", "Metadata",
                                   nullptr);
    // The signal is queued: the watcher now waits for the connection to take it.
    Rearm();
  }
};

namespace {

constexpr uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
using I = Player::Impl;

const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", I::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", I::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", I::Root, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", I::Root, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", I::Root, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", I::Root, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", I::Root, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", I::Root, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", I::Root, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", I::Next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", I::Previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", I::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", I::NotSupported, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", I::NotSupported, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", I::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", I::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", I::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", I::NotSupported, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", I::PlayerProperty, 0, kEmits),
    SD_BUS_PROPERTY("Metadata", "a{sv}", I::PlayerProperty, 0, kEmits),
    SD_BUS_PROPERTY("Rate", "d", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("Volume", "d", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("MinimumRate", "d", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanGoNext", "b", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanGoPrevious", "b", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanPlay", "b", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanPause", "b", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanSeek", "b", I::PlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanControl", "b", I::PlayerProperty, 0, kConst),
    SD_BUS_VTABLE_END,
};

}  // namespace

std::unique_ptr<Player> Player::Connect(PlayerSettings settings) {
  std::unique_ptr<Player> player = Open(std::move(settings));
  // Without a player (no session bus) the bus library is not called again in this run: its code
  // need not stay in memory.
  if (!player) platform::ReleaseLibraryPages(reinterpret_cast<const void*>(&sd_bus_open_user));
  return player;
}

std::unique_ptr<Player> Player::Open(PlayerSettings settings) {
  if (!settings.post || settings.name.empty()) return nullptr;
  auto impl = std::make_shared<Impl>();
  impl->settings = std::move(settings);
  if (sd_bus_open_user(&impl->bus) < 0) {
    impl->bus = nullptr;
    return nullptr;
  }
  sd_bus_set_method_call_timeout(impl->bus, kCallTimeoutUs);
  void* self = impl.get();
  if (sd_bus_add_object_vtable(impl->bus, &impl->root_slot, kObjectPath, kRootInterface,
                               kRootVtable, self) < 0 ||
      sd_bus_add_object_vtable(impl->bus, &impl->player_slot, kObjectPath, kPlayerInterface,
                               kPlayerVtable, self) < 0)
    return nullptr;
  // The well-known name; a second player of the same kind takes NAME.instancePID, as MPRIS asks.
  std::string name = std::string("org.mpris.MediaPlayer2.") + impl->settings.name;
  int r = sd_bus_request_name(impl->bus, name.c_str(), 0);
  if (r == -EEXIST) {
    name += ".instance" + std::to_string(getpid());
    r = sd_bus_request_name(impl->bus, name.c_str(), 0);
  }
  if (r < 0) return nullptr;
  impl->bus_name = name;
  impl->bus_fd = sd_bus_get_fd(impl->bus);
  impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->bus_fd < 0 || impl->wake_fd < 0) return nullptr;
  impl->Rearm();
  impl->watcher = std::thread(&Impl::Watch, impl.get(), std::weak_ptr<Impl>(impl));
  return std::unique_ptr<Player>(new Player(std::move(impl)));
}

Player::Player(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Player::~Player() {
  if (impl_) impl_->Close();
}

void Player::SetPlaying(const Track& track) {
  impl_->playing = true;
  impl_->track = track;
  impl_->Changed();
}

void Player::SetStopped() {
  if (!impl_->playing) return;
  impl_->playing = false;
  impl_->track = {};
  impl_->Changed();
}

std::string Player::BusName() const { return impl_->bus_name; }

}  // namespace platform::mpris
