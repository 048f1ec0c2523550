// shell/web/main_web.cpp — the browser version's entry: the page's settings from its address,
// the browser host, the program, and the end screen once the program has ended.
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "platform/web/fnt_reader.h"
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
EM_JS(void, js_tick,
      (double show_ms, double tick, int phase, int counter, int song, double presented,
       double dropped),
      { Module.page.tick(show_ms, tick, phase, counter, song, presented, dropped); });
EM_JS(void, js_stopped, (int status), { Module.page.stopped(status); });

namespace {

// Lines of white text in the show's own font, centred on a black screen: the page's prompts
// before the show (where the browser holds the sound back until a gesture) and after it.
void PaintPrompt(const std::vector<std::string>& lines) {
  std::vector<uint16_t> screen(platform::kScreenWidth * platform::kScreenHeight, 0);
  const auto font = assets::FindEmbedded("topaz.fon");
  const auto strikes = platform::web::ReadRasterFonts(font.data(), font.size());
  // The strike the show's texts use: Topaz at 10 points, 13 pixels at 96 dots per inch.
  const platform::web::FntStrike* strike = nullptr;
  for (const auto& s : strikes)
    if (s.height <= 13 && (!strike || s.height > strike->height)) strike = &s;
  if (strike) {
    const int line_height = strike->height + 4;
    int y = (platform::kScreenHeight - line_height * static_cast<int>(lines.size())) / 2;
    for (const std::string& line : lines) {
      int width = 0;
      for (unsigned char ch : line) width += strike->glyphs[ch].advance;
      int pen = (platform::kScreenWidth - width) / 2;
      for (unsigned char ch : line) {
        const platform::web::FntGlyph& g = strike->glyphs[ch];
        for (int gy = 0; gy < g.height; ++gy)
          for (int gx = 0; gx < g.width; ++gx) {
            const int px = pen + g.left + gx, py = y + g.top + gy;
            if (px < 0 || py < 0 || px >= platform::kScreenWidth || py >= platform::kScreenHeight)
              continue;
            if (strike->bits[g.offset + gy * g.pitch + gx / 8] & (0x80 >> (gx % 8)))
              screen[py * platform::kScreenWidth + px] = 0xFFFF;
          }
        pen += g.advance;
      }
      y += line_height;
    }
  }
  platform::web::Paint565(screen.data());
}

}  // namespace

// The page's keys and focus changes, and its requests.
extern "C" {
EMSCRIPTEN_KEEPALIVE void web_prompt(int ended) {
  if (ended)
    PaintPrompt({"The show has ended.", "", "Click or press a key to see it again."});
  else
    PaintPrompt({"Marrowtune1", "", "Click or press a key to start the show with its sound."});
}
EMSCRIPTEN_KEEPALIVE void web_key(int ch) {
  if (g_host && ch >= 0 && ch < 256)
    g_host->Push({platform::HostEvent::Kind::Char, static_cast<uint8_t>(ch)});
}
EMSCRIPTEN_KEEPALIVE void web_focus(int active) {
  if (g_host)
    g_host->Push(
        {active ? platform::HostEvent::Kind::Activate : platform::HostEvent::Kind::Deactivate, 0});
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
    js_tick(static_cast<double>(f.show_ms), static_cast<double>(r.tick), r.phase, r.counter, r.song,
            static_cast<double>(f.presented), static_cast<double>(f.dropped));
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
