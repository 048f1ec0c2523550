// shell/web/main_web.cpp — the browser version's entry: the page's settings from its address,
// the browser host, the program, and the end screen once the program has ended.
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/web/host_web.h"
#include "platform/web/page_options.h"
#include "shell/program.h"
#include "shell/start_song.h"
#include "shell/tick_record.h"

namespace {
platform::web::WebHost* g_host = nullptr;
}

EM_JS(char*, js_query, (), {
  const q = Module.page.query();
  const n = lengthBytesUTF8(q) + 1;
  const p = _malloc(n);
  stringToUTF8(q, p, n);
  return p;
});
EM_JS(void, js_bad_address, (const char* error), { Module.page.badAddress(UTF8ToString(error)); });
EM_JS(void, js_tick, (double show_ms, double tick, int phase, int counter, int song,
                      double presented, double dropped),
      { Module.page.tick(show_ms, tick, phase, counter, song, presented, dropped); });
EM_JS(void, js_stopped, (int status), { Module.page.stopped(status); });

// The page's keys and focus changes, and its requests.
extern "C" {
EMSCRIPTEN_KEEPALIVE void web_key(int ch) {
  if (g_host && ch >= 0 && ch < 256)
    g_host->Push({platform::HostEvent::Kind::Char, static_cast<uint8_t>(ch)});
}
EMSCRIPTEN_KEEPALIVE void web_focus(int active) {
  if (g_host)
    g_host->Push({active ? platform::HostEvent::Kind::Activate
                         : platform::HostEvent::Kind::Deactivate, 0});
}
EMSCRIPTEN_KEEPALIVE void web_flush() {
  if (g_host) g_host->Flush();
}
EMSCRIPTEN_KEEPALIVE void web_restart_schedule() {
  if (g_host) g_host->RestartSchedule();
}
}

int main() {
  char* query = js_query();
  const std::string text = query ? query : "";
  std::free(query);
  platform::web::PageOptions options;
  const std::string error = platform::web::ParsePageQuery(text, options);
  if (!error.empty()) {
    js_bad_address(error.c_str());
    return 2;
  }
  auto host = std::make_unique<platform::web::WebHost>(options);
  g_host = host.get();
  platform::SetHost(host.get());
  ProgramHooks hooks;
  const int song = options.song;
  hooks.form_created = [song](TMainForm& form) { PressSongKeyAfterColourBars(form, song); };
  hooks.tick = [](TMainForm&, const TickRecord& r) {
    const platform::web::HostFigures f = g_host->Figures();
    js_tick(static_cast<double>(f.show_ms), static_cast<double>(r.tick), r.phase, r.counter,
            r.song, static_cast<double>(f.presented), static_cast<double>(f.dropped));
  };
  // The run's files live in the page's own memory file system.
  hooks.run_parents = {"/tmp"};
  const int status = RunProgram(hooks);
  g_host->Flush();
  platform::SetHost(nullptr);
  g_host = nullptr;
  js_stopped(status);
  return status;
}
