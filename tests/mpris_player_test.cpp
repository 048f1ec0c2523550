// tests/mpris_player_test.cpp — the MPRIS player on a session bus of the test's own (a private
// dbus-daemon): what a desktop client reads, the calls it makes arriving on the owner's thread
// through the post function, the change signals, a second player's name, and no bus at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpris/mpris_player.h"

namespace {

using platform::mpris::Player;
using platform::mpris::PlayerSettings;
using platform::mpris::Track;

// A private session bus for one test: dbus-daemon started with the session configuration, its
// address in DBUS_SESSION_BUS_ADDRESS while the test runs.
class SessionBus {
 public:
  // The daemon reports its address through a pipe, and the constructor blocks until a whole line
  // or the end of the pipe arrives. If the pipe, the fork or the program start fails, address_
  // stays empty and Up() is false.
  SessionBus() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      // Its notes (a file limit it may not raise) are not the test's.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      const std::string print = "--print-address=" + std::to_string(out[1]);
      // execlp returns only when the program could not be started. _exit then ends the child
      // without running the exit handlers or flushing the buffers it copied from the test process.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", print.c_str(), nullptr);
      _exit(127);
    }
    // The parent must close its own copy of the write end. Otherwise the read below would never
    // see the end of the pipe when the child dies without printing an address.
    close(out[1]);
    std::string address;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    address_ = address;
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBus() { Kill(); }
  // May be called twice, as when a test kills the bus and the destructor runs later: pid_ becomes
  // -1 and the second call does nothing. The guard also matters because kill with -1 would signal
  // every process the user may signal. waitpid reaps the child so no zombie is left.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool Up() const { return !address_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The owner's side: posted functions queue here and run when the test pumps.
class Owner {
 public:
  std::function<void(std::function<void()>)> Post() {
    // The returned function keeps a pointer to this Owner, so the Owner must outlive whoever holds
    // it. In the fixture it does, because players are locals of the test body and are destroyed
    // before the fixture's members.
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(f));
      cv_.notify_all();
    };
  }
  // Runs posted functions until done() holds, or for at most 5 s; false on the time-out.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait wakes for a queued function, not for a change in done(). Code that makes done()
      // true on another thread must therefore post something afterwards, even an empty function,
      // or the change is noticed only at the time-out.
      if (!cv_.wait_until(lock, end, [&] { return !queue_.empty(); })) return done();
      auto f = std::move(queue_.front());
      queue_.pop_front();
      // The lock is released before f runs, so f can itself post without deadlocking and other
      // threads can go on queueing.
      lock.unlock();
      f();
    }
    return true;
  }
  // Runs client(bus) on a thread of its own with its own bus connection, pumping meanwhile.
  bool RunClient(const std::function<void(sd_bus*)>& client) {
    std::atomic<bool> finished{false};
    std::thread thread([&] {
      sd_bus* bus = nullptr;
      if (sd_bus_open_user(&bus) >= 0) {
        client(bus);
        sd_bus_flush_close_unref(bus);
      }
      // The flag is set before the empty post. In the other order the pump could wake, find
      // finished still false and sleep until its time-out.
      finished = true;
      Post()([] {});
    });
    const bool ok = PumpUntil([&] { return finished.load(); });
    // Joined even after a time-out, because the thread uses finished and client by reference and
    // both must outlive it.
    thread.join();
    return ok;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Each test gets a fresh fixture and so a bus daemon of its own. bus is declared first and
// destroyed last, after the owner.
struct MprisPlayerOnABus : ::testing::Test {
  SessionBus bus;
  Owner owner;
  int nexts = 0, previouses = 0;
  std::thread::id owner_thread = std::this_thread::get_id();
  bool off_thread_call = false;

  // Both callbacks count their calls and compare the running thread with the one that built the
  // fixture. The counters are plain ints because the calls are expected on that one thread;
  // off_thread_call records a breach.
  PlayerSettings Settings() {
    PlayerSettings s;
    s.name = "mt_test";
    s.identity = "Marrowtune1";
    s.desktop_entry = "marrowtune1";
    s.next = [this] {
      ++nexts;
      if (std::this_thread::get_id() != owner_thread) off_thread_call = true;
    };
    s.previous = [this] {
      ++previouses;
      if (std::this_thread::get_id() != owner_thread) off_thread_call = true;
    };
    s.post = owner.Post();
    return s;
  }
};

// (An sd_bus_error zero-initialised is SD_BUS_ERROR_NULL, whose C compound literal clang refuses.)
std::string GetString(sd_bus* bus, const char* dest, const char* iface, const char* name) {
  sd_bus_error error{};
  char* value = nullptr;
  // This text stays when the read fails, so a failed call cannot be mistaken for a property that
  // is an empty string.
  std::string out = "<error>";
  if (sd_bus_get_property_string(bus, dest, "/org/mpris/MediaPlayer2", iface, name, &error,
                                 &value) >= 0)
    out = value;
  // The string is allocated for the caller. After a failure value is still null, which free
  // accepts.
  free(value);
  sd_bus_error_free(&error);
  return out;
}

int GetBool(sd_bus* bus, const char* dest, const char* name) {
  sd_bus_error error{};
  // A D-Bus boolean is read into an int, 0 or 1. A failed read gives -1, which matches neither
  // expected value.
  int value = -1;
  if (sd_bus_get_property_trivial(bus, dest, "/org/mpris/MediaPlayer2",
                                  "org.mpris.MediaPlayer2.Player", name, &error, 'b', &value) < 0)
    value = -1;
  sd_bus_error_free(&error);
  return value;
}

// Metadata, as "key=value" lines in the order given (arrays joined by "|").
std::string GetMetadata(sd_bus* bus, const char* dest) {
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  std::string out;
  if (sd_bus_get_property(bus, dest, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                          "Metadata", &error, &reply, "a{sv}") < 0) {
    sd_bus_error_free(&error);
    return "<error>";
  }
  sd_bus_message_enter_container(reply, 'a', "{sv}");
  // Each pass enters one key and value pair; the call returns 0 at the end of the array, which
  // ends the loop. A player without a track gives an empty array and so an empty string, distinct
  // from "<error>".
  while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(reply, "s", &key);
    char type = 0;
    const char* contents = nullptr;
    // The peek yields the signature of the value inside the variant, such as "s" or "as". It is
    // needed to enter the variant and then selects the branch that reads it.
    sd_bus_message_peek_type(reply, &type, &contents);
    out += std::string(key) + "=";
    sd_bus_message_enter_container(reply, 'v', contents);
    const std::string sig = contents;
    if (sig == "s" || sig == "o") {
      const char* v = nullptr;
      sd_bus_message_read(reply, sig.c_str(), &v);
      out += v;
    } else if (sig == "as") {
      char** list = nullptr;
      // The array and its strings are allocated for the caller, so each string is freed once
      // copied and the array after the loop. The plain strings read in the other branches belong
      // to the message and must not be freed.
      sd_bus_message_read_strv(reply, &list);
      for (char** p = list; p && *p; ++p) {
        out += std::string(p == list ? "" : "|") + *p;
        free(*p);
      }
      free(list);
    } else if (sig == "i") {
      int32_t v = 0;
      sd_bus_message_read(reply, "i", &v);
      out += std::to_string(v);
    } else if (sig == "x") {
      int64_t v = 0;
      sd_bus_message_read(reply, "x", &v);
      out += std::to_string(v);
    } else {
      out += "?" + sig;
      // The value has to be skipped so that the containers can be left. Its signature goes into
      // the output after a "?", so an unexpected type shows up in the comparison.
      sd_bus_message_skip(reply, sig.c_str());
    }
    // Two levels are left here: first the variant, then the dictionary entry.
    sd_bus_message_exit_container(reply);
    sd_bus_message_exit_container(reply);
    out += "\n";
  }
  sd_bus_message_unref(reply);
  return out;
}

// Calls a method of the player interface; the error's name, or "" when it succeeded.
std::string Call(sd_bus* bus, const char* dest, const char* method) {
  sd_bus_error error{};
  std::string out;
  // The empty signature at the end means the method is called without arguments. The reply is not
  // wanted, so null is passed for it.
  if (sd_bus_call_method(bus, dest, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                         method, &error, nullptr, "") < 0)
    out = error.name ? error.name : "<failed>";
  sd_bus_error_free(&error);
  return out;
}

// The last number is the length in microseconds: 139'000'000 is 139 s, and it must come back
// unchanged as mpris:length.
const Track kSong{"song2", "Tin Lizard Shuffle", {"Ada Quill", "Ben Roe"}, "Tuned Up by Cy Mott",
                  2,       139'000'000};

TEST_F(MprisPlayerOnABus, ADesktopClientReadsThePlayerAndItsTrack) {
  ASSERT_TRUE(bus.Up()) << "dbus-daemon could not be started";
  auto player = Player::Connect(Settings());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->BusName(), "org.mpris.MediaPlayer2.mt_test");
  const char* dest = "org.mpris.MediaPlayer2.mt_test";
  ASSERT_TRUE(owner.RunClient([&](sd_bus* c) {
    EXPECT_EQ(GetString(c, dest, "org.mpris.MediaPlayer2", "Identity"), "Marrowtune1");
    EXPECT_EQ(GetString(c, dest, "org.mpris.MediaPlayer2", "DesktopEntry"), "marrowtune1");
    // Nothing plays yet.
    EXPECT_EQ(GetString(c, dest, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Stopped");
    EXPECT_EQ(GetMetadata(c, dest), "");
    // What the controls offer: skipping, no pause, no seeking.
    const std::vector<std::pair<const char*, int>> flags = {{"CanGoNext", 1}, {"CanGoPrevious", 1},
                                                            {"CanPlay", 1},   {"CanPause", 0},
                                                            {"CanSeek", 0},   {"CanControl", 1}};
    for (const auto& [name, want] : flags) EXPECT_EQ(GetBool(c, dest, name), want) << name;
  }));
  player->SetPlaying(kSong);
  // The comparison covers the order of the keys as well as their values. The id "song2" comes back
  // as the last part of an object path, and the two artists stay separate array items, shown here
  // joined by "|".
  ASSERT_TRUE(owner.RunClient([&](sd_bus* c) {
    EXPECT_EQ(GetString(c, dest, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Playing");
    EXPECT_EQ(GetMetadata(c, dest),
              "mpris:trackid=/mt_test/track/song2\n"
              "xesam:title=Tin Lizard Shuffle\n"
              "xesam:artist=Ada Quill|Ben Roe\n"
              "xesam:comment=Tuned Up by Cy Mott\n"
              "xesam:trackNumber=2\n"
              "mpris:length=139000000\n");
  }));
  player->SetStopped();
  ASSERT_TRUE(owner.RunClient([&](sd_bus* c) {
    EXPECT_EQ(GetString(c, dest, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Stopped");
    EXPECT_EQ(GetMetadata(c, dest), "");
  }));
}

TEST_F(MprisPlayerOnABus, CallsRunOnTheOwnersThreadAndPauseIsRefused) {
  ASSERT_TRUE(bus.Up());
  auto player = Player::Connect(Settings());
  ASSERT_TRUE(player);
  const char* dest = "org.mpris.MediaPlayer2.mt_test";
  ASSERT_TRUE(owner.RunClient([&](sd_bus* c) {
    EXPECT_EQ(Call(c, dest, "Next"), "");
    EXPECT_EQ(Call(c, dest, "Next"), "");
    EXPECT_EQ(Call(c, dest, "Previous"), "");
    // No pausing or stopping: Pause and Play change nothing, PlayPause and Stop say so.
    EXPECT_EQ(Call(c, dest, "Pause"), "");
    EXPECT_EQ(Call(c, dest, "Play"), "");
    EXPECT_EQ(Call(c, dest, "PlayPause"), "org.freedesktop.DBus.Error.NotSupported");
    EXPECT_EQ(Call(c, dest, "Stop"), "org.freedesktop.DBus.Error.NotSupported");
  }));
  // The counters can be read without a lock: RunClient ran the posted calls on this thread and has
  // joined the client's. Two Next calls and one Previous were made, and the other four methods
  // must not have touched either counter.
  EXPECT_EQ(nexts, 2);
  EXPECT_EQ(previouses, 1);
  EXPECT_FALSE(off_thread_call);
}

TEST_F(MprisPlayerOnABus, ATrackChangeIsSignalled) {
  ASSERT_TRUE(bus.Up());
  auto player = Player::Connect(Settings());
  ASSERT_TRUE(player);
  // The client's thread writes this string and the test reads it only after join, so it needs no
  // lock. The two atomic flags carry the signalling while both threads run.
  std::string changed;
  std::atomic<bool> listening{false}, done{false};
  std::thread client([&] {
    sd_bus* c = nullptr;
    ASSERT_GE(sd_bus_open_user(&c), 0);
    // The lambda captures nothing, so it converts to the C function pointer sd-bus expects; the
    // string reaches it through userdata. The first argument of PropertiesChanged is the name of
    // the interface whose properties changed.
    auto on_signal = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
      const char* iface = nullptr;
      sd_bus_message_read(m, "s", &iface);
      *static_cast<std::string*>(userdata) = iface;
      return 0;
    };
    ASSERT_GE(sd_bus_match_signal(c, nullptr, "org.mpris.MediaPlayer2.mt_test",
                                  "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", on_signal, &changed),
              0);
    listening = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (changed.empty() && std::chrono::steady_clock::now() < end) {
      // Waiting starts only when nothing is left to process, and lasts at most 100'000
      // microseconds, so the 5 s limit is checked about every 0.1 s on a silent bus.
      if (sd_bus_process(c, nullptr) == 0) sd_bus_wait(c, 100'000);
    }
    sd_bus_flush_close_unref(c);
    done = true;
    owner.Post()([] {});
  });
  // The match is in place once the bus has answered the client's AddMatch, which
  // sd_bus_match_signal waits for.
  while (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The change must come after the match is in place, since the bus does not keep signals for
  // later listeners.
  player->SetPlaying(kSong);
  owner.PumpUntil([&] { return done.load(); });
  client.join();
  EXPECT_EQ(changed, "org.mpris.MediaPlayer2.Player");
}

TEST_F(MprisPlayerOnABus, ASecondPlayerTakesAnInstanceName) {
  ASSERT_TRUE(bus.Up());
  auto first = Player::Connect(Settings());
  // The first player is still alive and owns the plain name, so the second has to add ".instance"
  // and the process id. Both live in this process, hence getpid().
  auto second = Player::Connect(Settings());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->BusName(), "org.mpris.MediaPlayer2.mt_test");
  EXPECT_EQ(second->BusName(),
            "org.mpris.MediaPlayer2.mt_test.instance" + std::to_string(getpid()));
}

TEST_F(MprisPlayerOnABus, ALostBusEndsThePlayerQuietly) {
  ASSERT_TRUE(bus.Up());
  auto player = Player::Connect(Settings());
  ASSERT_TRUE(player);
  bus.Kill();
  // An empty BusName() is how the player shows that it has lost its connection.
  EXPECT_TRUE(owner.PumpUntil([&] { return player->BusName().empty(); }));
  player->SetPlaying(kSong);  // harmless now
  EXPECT_EQ(nexts, 0);
}

TEST(MprisPlayer, WithoutASessionBusThereIsNoPlayer) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  // sd-bus can also look for the user's bus under XDG_RUNTIME_DIR, so that is pointed at nothing
  // too; a real session bus on the machine then cannot be picked up.
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  PlayerSettings s;
  s.name = "mt_test";
  s.post = [](std::function<void()>) {};
  EXPECT_FALSE(Player::Connect(s));
}

}  // namespace
