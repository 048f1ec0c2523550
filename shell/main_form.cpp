// shell/main_form.cpp — the main form: its stored definition (the components and their settings),
// start-up in FormCreate, the display's start and end handlers, and the clean-up in FormDestroy.
#include "shell/main_form.h"

#include <cstdio>
#include <exception>
#include <string>

#include "assets/catalogue.h"
#include "audio/jukebox.h"
#include "audio/module_player.h"
#include "controls/controls.h"
#include "platform/components/application.h"
#include "platform/components/fonts.h"
#include "platform/components/own_files.h"
#include "platform/components/system.h"
#include "platform/host/host.h"
#include "scene/frame_loop.h"
#include "scrollers/big_font.h"
#include "scrollers/tickers.h"
#include "shell/extract.h"
#include "shell/run_dir.h"
#include "shell/shell_state.h"
#include "sprites/sprite_engine.h"
#include "stage/scene_state.h"

bool FontInstalled = false;
bool FontRegistered = false;
int SavedCursor = crDefault;
bool StartFailed = false;

namespace {

std::unique_ptr<TMemo> MakeMemo(const char* name, assets::TextCarrier carrier) {
  auto memo = std::make_unique<TMemo>();
  memo->Name = name;
  memo->Lines = assets::CarrierLines(carrier);
  memo->Visible = memo->Enabled = memo->WordWrap = memo->WantReturns = false;
  return memo;
}

}  // namespace

TMainForm::TMainForm() {
  // The stored definition.
  Caption = "Marrowtune1";
  BorderStyle = bsNone;
  ClientWidth = platform::kScreenWidth;
  ClientHeight = platform::kScreenHeight;
  Icon = assets::Icon();
  Visible = true;

  DXDraw.DisplayWidth = platform::kScreenWidth;
  DXDraw.DisplayHeight = platform::kScreenHeight;
  DXDraw.DisplayBitCount = 16;
  DXDraw.AutoInitialize = false;
  DXDraw.Options = doFullScreen | doAllowReboot | doWaitVBlank | doFlip | doHardware;
  DXDraw.OnInitialize = [this] { DXDrawInitialize(); };
  DXDraw.OnFinalize = [this] { DXDrawFinalize(); };
  DXSpriteEngine = std::make_unique<TDXSpriteEngine>(&DXDraw);
  assets::LoadPictures(DXImageList);
  DXTimer.ActiveOnly = true;
  DXTimer.SetEnabled(false);
  DXTimer.Interval = 0;
  DXTimer.OnTimer = [this](int lag) { DXTimerTimer(lag); };
  DXSound.AutoInitialize = true;
  DXSound.Options = 0;
  assets::LoadWaves(DXWaveList);
  Timer.SetEnabled(false);
  Timer.SetInterval(0);
  Timer.OnTimer = [this] { TimerTimer(); };
  Timer2.SetEnabled(false);
  Timer2.SetInterval(3587);
  Timer2.OnTimer = [this] { Timer2Timer(); };
  MainScrollerMemo = MakeMemo("MainScrollerMemo", assets::MainScroller);
  URLScrollerMemo = MakeMemo("URLScrollerMemo", assets::URLScroller);
  GreetingsScrollerMemo = MakeMemo("GreetingsScrollerMemo", assets::GreetingsScroller);

  if (!platform::CurrentHost().CreateWindow(Caption, &Icon)) throw NoWindowError();

  TheStage = {&DXDraw, &DXImageList, &DXWaveList, &DXSpriteEngine->Engine, &Timer};
  Application.OnKeyPress = [this](uint8_t& key) { FormKeyPress(key); };

  // Loading the components opens the sound-effect output.
  if (DXSound.AutoInitialize) DXSound.Initialize();

  // An exception escaping start-up (the display that cannot be started) is reported by the
  // application's handler; the form then stays up without a display.
  Application.Dispatch([this] { FormCreate(); });
  // The window is shown once start-up is done, after any message box of start-up (the display
  // that cannot be started), and not at all when start-up has already asked for the end.
  if (!Application.Terminated()) platform::CurrentHost().ShowWindow();
}

TMainForm::~TMainForm() {
  FormDestroy();
  const bool started = DXDraw.Initialized();
  DXDraw.Finalize();
  // Without a started display its end never ran: the cursor start-up hid comes back here.
  if (!started) Screen.SetCursor(SavedCursor);
  DXSpriteEngine.reset();
  DXSound.Finalize();
  TheStage = {};
  Application.OnKeyPress = nullptr;
  platform::CurrentHost().DestroyWindow();
}

void TMainForm::FormCreate() {
  WindowState = wsMaximized;
  FillSongTable();
  BASSMOD_Init(-1, 44100, 0);
  CurrentSong = 10;
  SfxEnabled = true;

  // The eleven files (the font and the songs) go into the run directory; a candidate directory
  // that cannot take them all (unwritable, full) is given up for the next one.
  constexpr int kExtractedFiles = 1 + assets::kSongCount;
  int extracted_count = 0;
  while (extracted_count < kExtractedFiles && RunDir.EnterNext()) {
    Extraction extraction;
    ExtractResource(assets::kFontResource, assets::kFontFile, extraction);
    for (int n = 1; n <= assets::kSongCount; ++n)
      ExtractResource(assets::SongResourceName(n), assets::SongFileName(n), extraction);
    extracted_count = PlaceExtracted(extraction, kExtractedFiles);
    if (extracted_count < kExtractedFiles) {
      RunDir.Fail(extraction.failure);
      RunDir.Leave();
    }
  }

  if (extracted_count >= kExtractedFiles) {
    // They are read from the run directory from now on.
    assets::ReleaseExtracted();
    FontInstalled = true;
    FontRegistered = AddFontResourceA(assets::kFontFile) > 0;
    SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    try {
      DXDraw.StartDisplay();
    } catch (const std::exception& e) {
      StartFailed = true;
      std::fprintf(stderr, "Marrowtune1: %s\n", e.what());
      throw;
    }
  } else {
    // The reason goes to standard error, for a user who started the program from a terminal.
    std::fprintf(stderr, "Marrowtune1: Internal resource error. Please restart.\n");
    for (const std::string& failure : RunDir.Failures())
      std::fprintf(stderr, "Marrowtune1: %s\n", failure.c_str());
    Application.MessageBox("Internal resource error.\rPlease restart.", Application.Title, MB_OK);
    FontInstalled = false;
    StartFailed = true;
    Application.Terminate();
  }

  ScenePhase = phDecrunch;
  BallCount = 0;
  SavedCursor = Screen.Cursor();
  Screen.SetCursor(crNone);
  Randomize();
  SpawnStepX = 49;
  SpawnStepY = 26;
  LogoWidth = PictureItem(assets::Biglogo).Width();
  LogoHeight = PictureItem(assets::Biglogo).Height();
  LogoX = (DXDraw.Width() - LogoWidth) / 2;
  PhaseCounter = platform::kScreenHeight;
  ScrollersActive = false;
  BuildScrollText(MainScrollerMemo);
  BuildTickerStrip(GreetTicker, GreetingsScrollerMemo, true);
  BuildTickerStrip(UrlTicker, URLScrollerMemo, false);
}

void TMainForm::DXDrawInitialize() {
  DecrunchDone = false;
  StartWave(assets::Decrunch, false);
  ReleaseWave(assets::Decrunch);  // played once a show; this copy plays on to its end
  Timer2.SetEnabled(true);
  DXTimer.SetEnabled(true);
}

void TMainForm::DXDrawFinalize() {
  DXTimer.SetEnabled(false);
  ReleaseTickerStrip(UrlTicker);
  ReleaseTickerStrip(GreetTicker);
  WindowState = wsNormal;
  Screen.SetCursor(SavedCursor);
}

void TMainForm::FormDestroy() {
  Timer.SetEnabled(false);
  Timer2.SetEnabled(false);
  if (FontInstalled) {
    if (FontRegistered) RemoveFontResourceA(assets::kFontFile);
    FontRegistered = false;
    SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    FontInstalled = false;
  }
  // Only what this run wrote, and only while the name still holds what was written.
  platform::DeleteOwnFile(assets::kFontFile);
  for (int n = 1; n <= assets::kSongCount; ++n) platform::DeleteOwnFile(assets::SongFileName(n));
  BASSMOD_MusicStop();
  BASSMOD_MusicFree();
  BASSMOD_Free();
}

void TMainForm::FormKeyPress(uint8_t& key) { ::FormKeyPress(key); }
void TMainForm::DXTimerTimer(int lag_count) { ::DXTimerTimer(lag_count); }
void TMainForm::TimerTimer() { ::TimerTimer(); }
void TMainForm::Timer2Timer() { ::Timer2Timer(Timer2); }
