// platform/components/sound.cpp — the RIFF WAVE reader, the sound-effect output and the wave list.
#include "platform/components/sound.h"

#include <cstdio>

#include "platform/host/host.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

[[noreturn]] void Fail(const std::string& what) { throw EWaveError("wave file: " + what); }

// A chunk id as text for messages, with anything unprintable shown as '?'.
std::string IdText(const uint8_t* p) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i)
    if (p[i] >= 0x20 && p[i] < 0x7f) s[i] = static_cast<char>(p[i]);
  return "\"" + s + "\"";
}

bool IdIs(const uint8_t* p, const char* id) {
  return p[0] == id[0] && p[1] == id[1] && p[2] == id[2] && p[3] == id[3];
}

// Rates outside this range are not sound files anybody means.
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 384000;

}  // namespace

WaveFormat ReadWave(std::span<const uint8_t> file) {
  const uint8_t* const bytes = file.data();
  const size_t size = file.size();
  if (size < 12) Fail("too short for a RIFF header (" + std::to_string(size) + " bytes)");
  if (!IdIs(bytes, "RIFF")) Fail("not a RIFF file (starts with " + IdText(bytes) + ")");
  if (!IdIs(bytes + 8, "WAVE")) Fail("a RIFF file of form " + IdText(bytes + 8) + ", not \"WAVE\"");
  const uint32_t riff_size = Le32(bytes + 4);
  if (riff_size < 4 || riff_size > size - 8)
    Fail("RIFF size " + std::to_string(riff_size) + " does not fit the " + std::to_string(size) +
         " bytes given");
  const size_t end = 8 + static_cast<size_t>(riff_size);

  bool have_fmt = false, have_data = false;
  uint16_t channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0;
  size_t data_at = 0, data_size = 0;

  size_t pos = 12;
  while (pos < end) {
    if (end - pos < 8) Fail("truncated chunk header at byte " + std::to_string(pos));
    const uint8_t* id = bytes + pos;
    const uint32_t chunk_size = Le32(bytes + pos + 4);
    const size_t body = pos + 8;
    if (chunk_size > end - body)
      Fail("chunk " + IdText(id) + " of " + std::to_string(chunk_size) +
           " bytes runs past the end (" + std::to_string(end - body) + " left)");

    if (IdIs(id, "fmt ")) {
      if (have_fmt) Fail("more than one \"fmt \" chunk");
      if (chunk_size < 16)
        Fail("\"fmt \" chunk of " + std::to_string(chunk_size) + " bytes is too short");
      const uint8_t* f = bytes + body;
      const uint16_t tag = Le16(f);
      channels = Le16(f + 2);
      rate = Le32(f + 4);
      const uint32_t byte_rate = Le32(f + 8);
      block_align = Le16(f + 12);
      bits = Le16(f + 14);
      if (tag != 1) Fail("format tag " + std::to_string(tag) + " is not uncompressed PCM (1)");
      if (channels != 1) Fail(std::to_string(channels) + " channels; only mono is supported");
      if (bits != 8 && bits != 16)
        Fail(std::to_string(bits) + "-bit samples; only 8-bit and 16-bit are supported");
      if (rate < kMinRate || rate > kMaxRate)
        Fail("sample rate " + std::to_string(rate) + " Hz is out of range");
      if (block_align != channels * bits / 8)
        Fail("block align " + std::to_string(block_align) + " does not match " +
             std::to_string(bits) + "-bit mono");
      if (byte_rate != rate * block_align)
        Fail("byte rate " + std::to_string(byte_rate) + " does not match " + std::to_string(rate) +
             " Hz x " + std::to_string(block_align));
      have_fmt = true;
    } else if (IdIs(id, "data")) {
      if (have_data) Fail("more than one \"data\" chunk");
      data_at = body;
      data_size = chunk_size;
      have_data = true;
    }

    // Chunks are padded to an even size; the pad of the last chunk may be missing.
    pos = body + chunk_size;
    if ((chunk_size & 1) != 0 && pos < end) ++pos;
  }
  if (!have_fmt) Fail("no \"fmt \" chunk");
  if (!have_data) Fail("no \"data\" chunk");
  if (data_size % block_align != 0)
    Fail("\"data\" chunk of " + std::to_string(data_size) + " bytes is not a whole number of " +
         std::to_string(bits) + "-bit samples");

  WaveFormat wave;
  wave.rate = static_cast<int>(rate);
  wave.bits = bits;
  wave.channels = channels;
  wave.sample_count = data_size / block_align;
  const uint8_t* d = bytes + data_at;
  wave.samples = WaveSamples(bits, std::vector<uint8_t>(d, d + data_size));
  return wave;
}

// --- TDXSound ------------------------------------------------------------------------------

TDXSound::~TDXSound() { Finalize(); }

void TDXSound::Initialize() {
  if (initialized_) return;
  // Without a sound device the output stays closed, quietly.
  initialized_ = platform::Mixer::Instance().Acquire();
}

void TDXSound::Finalize() {
  if (!initialized_) return;
  initialized_ = false;
  platform::Mixer::Instance().Release();
}

// --- The wave list -------------------------------------------------------------------------

void TWaveCollectionItem::Play(bool wait) {
  if (!owner_ || !owner_->DXSound || !owner_->DXSound->Initialized()) return;
  if (!voice_ && Wave.samples.empty() && !lasting_.empty()) {
    // The bytes were checked when the sound was added and do not change; a reading that fails
    // all the same leaves it silent.
    try {
      WaveFormat read = ReadWave(lasting_);
      if (read.sample_count != Wave.sample_count || read.rate != Wave.rate) return;
      Wave.samples = std::move(read.samples);
    } catch (const EWaveError&) {
      return;
    }
    if (after_reading_) after_reading_();
  }
  // The mixer brings the samples to its rate as they play; they stay in the file's format and
  // share its bytes. Only the filter's table is made here, when first played.
  if (!voice_) voice_ = std::make_shared<const platform::VoiceSound>(Wave.samples, Wave.rate);
  platform::Mixer& mixer = platform::Mixer::Instance();

  // A copy that has ended is started again; when all are busy, a new copy joins them (up to
  // MaxPlayingCount, when that is set; then the copy started longest ago starts over).
  size_t index = copies_.size();
  for (size_t i = 0; i < copies_.size(); ++i) {
    if (!mixer.VoicePlaying(copies_[i])) {
      index = i;
      break;
    }
  }
  if (index == copies_.size() && MaxPlayingCount > 0 &&
      copies_.size() >= static_cast<size_t>(MaxPlayingCount)) {
    index = 0;
    mixer.StopVoice(copies_[0]);
  }
  const int id = mixer.StartVoice(voice_);
  if (id < 0) return;
  // The copies stay ordered by their start: the restarted one moves to the back.
  if (index < copies_.size()) copies_.erase(copies_.begin() + static_cast<std::ptrdiff_t>(index));
  copies_.push_back(id);

  if (wait) {
    // Until the sound has ended, but never longer than its length and a second more (a sound
    // device that stopped taking samples would hold the program for good), and not past a quit
    // request, which the message loop then takes. Keys stay queued meanwhile.
    platform::Host& host = platform::CurrentHost();
    const uint32_t start = host.Milliseconds();
    const size_t rate = Wave.rate > 0 ? static_cast<size_t>(Wave.rate) : 1;
    const uint32_t limit = static_cast<uint32_t>(Wave.sample_count * 1000 / rate) + 1000;
    while (mixer.VoicePlaying(id) && host.Milliseconds() - start < limit && !host.QuitPending())
      host.Sleep(10);
  }
}

bool TWaveCollectionItem::ReleaseSamples() {
  if (lasting_.empty()) return false;
  // A copy still playing holds the samples in the mixer until its voice is reused.
  voice_.reset();
  Wave.samples = WaveSamples();
  return true;
}

TWaveCollectionItem& TDXWaveList::AddLasting(const std::string& name,
                                             std::span<const uint8_t> riff_file,
                                             std::function<void()> after_reading) {
  TWaveCollectionItem& item = Add(name, riff_file);
  // Checked and measured; the samples are read again when played.
  item.Wave.samples = WaveSamples();
  item.lasting_ = riff_file;
  item.after_reading_ = std::move(after_reading);
  if (item.after_reading_) item.after_reading_();
  return item;
}

TWaveCollectionItem& TDXWaveList::Add(const std::string& name, std::span<const uint8_t> riff_file) {
  auto item = std::make_unique<TWaveCollectionItem>();
  item->Name = name;
  try {
    item->Wave = ReadWave(riff_file);
  } catch (const EWaveError& e) {
    throw EWaveError(name + ": " + e.what());
  }
  item->owner_ = this;
  Items.push_back(std::move(item));
  return *Items.back();
}
