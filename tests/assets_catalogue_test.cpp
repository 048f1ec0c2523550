// Tests of the asset catalogue: the picture and wave lists in their binding order with their sizes,
// grids and formats, the raw resources and their file names, the text carriers and the icon, and
// the embedded files' pages given back once read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "asset_files.h"
#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "platform/components/dxdraw.h"
#include "platform/components/image_list.h"
#include "platform/components/sound.h"
#include "platform/components/system.h"
#include "platform/gfx/dib.h"

namespace {

TEST(Catalogue, PicturesInTheirOrderWithSizesGridsAndTransparency) {
  TDXImageList list(nullptr);
  assets::LoadPictures(list);
  ASSERT_EQ(list.Count(), assets::kPictureCount);
  for (int i = 0; i < assets::kPictureCount; ++i) {
    const ShippedPicture& r = kShippedPictures[i];
    TPictureCollectionItem& item = list[i];
    EXPECT_EQ(item.Name, r.name);
    EXPECT_EQ(item.Picture.width, r.width) << r.name;
    EXPECT_EQ(item.Picture.height, r.height) << r.name;
    EXPECT_EQ(item.Width(), r.item_w) << r.name;
    EXPECT_EQ(item.Height(), r.item_h) << r.name;
    EXPECT_EQ(item.PatternTotal(), r.patterns) << r.name;
    EXPECT_EQ(item.Transparent, r.transparent) << r.name;
    EXPECT_EQ(item.TransparentColor, clBlack) << r.name;
    EXPECT_FALSE(item.SystemMemory);
  }
}

TEST(Catalogue, WavesInTheirOrderWithRatesBitsAndLengths) {
  const auto& rows = kShippedWaves;
  for (int i = 0; i < assets::kWaveCount; ++i) {
    EXPECT_EQ(std::string(assets::kWaves[i].name), rows[i].name);
    const WaveFormat w = ReadWave(assets::FindEmbedded(assets::kWaves[i].file));
    EXPECT_EQ(std::string(assets::kWaves[i].file), rows[i].file);
    EXPECT_EQ(w.rate, static_cast<int>(rows[i].rate)) << rows[i].name;
    EXPECT_EQ(w.bits, static_cast<int>(rows[i].bits)) << rows[i].name;
    EXPECT_EQ(w.channels, 1) << rows[i].name;
    EXPECT_EQ(w.sample_count, rows[i].samples) << rows[i].name;
  }
}

TEST(Catalogue, RawResourcesAndTheirFileNamesFollowOneRule) {
  EXPECT_EQ(assets::SongFileName(1), "MOD01.xm");
  EXPECT_EQ(assets::SongFileName(2), "MOD02.mod");
  EXPECT_EQ(assets::SongFileName(10), "MOD10.mod");
  EXPECT_EQ(assets::SongResourceName(7), "MOD07");
  assets::RegisterResources();
  const ResourceBlob* font = FindResourceBlob("TOPAZ", RT_RCDATA);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->size, 3248u);
  for (int n = 1; n <= assets::kSongCount; ++n) {
    const ResourceBlob* song = FindResourceBlob(assets::SongResourceName(n), RT_RCDATA);
    ASSERT_NE(song, nullptr) << n;
    const std::string head(reinterpret_cast<const char*>(song->data), 17);
    if (n == 1)
      EXPECT_EQ(head, "Extended Module: ");
    else
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(song->data) + 1080, 4), "M.K.") << n;
  }
}

TEST(Catalogue, TextCarriersAndIcon) {
  EXPECT_EQ(assets::CarrierLines(assets::MainScroller).size(), 244u);
  EXPECT_EQ(assets::CarrierLines(assets::URLScroller).size(), 47u);
  EXPECT_EQ(assets::CarrierLines(assets::GreetingsScroller).size(), 9u);
  const platform::IconImage icon = assets::Icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
}

// How many of the pages under bytes are in this process's memory, from /proc/self/pagemap (its
// "present" bit is readable without privileges); -1 where there is no such file.
int PresentPages(std::span<const uint8_t> bytes) {
  FILE* map = std::fopen("/proc/self/pagemap", "rb");
  if (!map) return -1;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(bytes.data()) / page;
  const auto last = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size() - 1) / page;
  int present = 0;
  for (uintptr_t p = first; p <= last; ++p) {
    uint64_t entry = 0;
    if (std::fseek(map, static_cast<long>(p * sizeof entry), SEEK_SET) != 0 ||
        std::fread(&entry, sizeof entry, 1, map) != 1) {
      std::fclose(map);
      return -1;
    }
    present += static_cast<int>(entry >> 63);
  }
  std::fclose(map);
  return present;
}

uint64_t Fnv(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(GivenBack, EmbeddedFilesLeaveMemoryOnceLoadedAndReadTheSameAfterwards) {
  std::vector<uint64_t> sums;
  for (const assets::EmbeddedFile* f = assets::kEmbeddedFiles; f->name; ++f)
    sums.push_back(Fnv({f->begin, f->end}));
  const auto picture = assets::FindEmbedded("Background.bmp");
  const int pages = PresentPages(picture);
  if (pages < 0) GTEST_SKIP() << "no /proc/self/pagemap";
  EXPECT_GT(pages, 70);  // all of its 300 kB were just read

  TDXImageList list(nullptr);
  assets::LoadPictures(list);
  TDXSound sound;
  TDXWaveList waves(&sound);
  assets::LoadWaves(waves);
  EXPECT_LE(PresentPages(picture), 2) << "only the pages it shares with its neighbours stay";
  EXPECT_LE(PresentPages(assets::FindEmbedded("Commodore.wav")), 2);

  // Read again, every file is what it was, and loads as before.
  size_t i = 0;
  for (const assets::EmbeddedFile* f = assets::kEmbeddedFiles; f->name; ++f, ++i)
    EXPECT_EQ(Fnv({f->begin, f->end}), sums[i]) << f->name;
  // Drawn, a picture is read from its file, which goes back again; drawn after its pixels were
  // let go, it is read anew and comes out the same.
  for (int k = 0; k < list.Count(); ++k) {
    TPictureCollectionItem& item = list[k];
    const auto file = assets::FindEmbedded(assets::kPictures[k].file);
    const Surface expected = DibToSurface(ReadDib(file));
    item.Transparent = false;
    item.PatternWidth = item.PatternHeight = 0;
    item.PlaceOnSurface();
    EXPECT_FALSE(item.HoldsPixels()) << k;  // not before its first draw
    Surface first(expected.Width(), expected.Height()), second = first;
    item.Draw(first, 0, 0, 0);
    EXPECT_TRUE(item.HoldsPixels()) << k;
    EXPECT_LE(PresentPages(file), 2) << k;
    EXPECT_TRUE(item.ReleasePixels()) << k;
    EXPECT_FALSE(item.HoldsPixels()) << k;
    item.Draw(second, 0, 0, 0);
    const size_t n = static_cast<size_t>(expected.Width()) * expected.Height();
    EXPECT_TRUE(std::equal(first.Pixels(), first.Pixels() + n, expected.Pixels())) << k;
    EXPECT_TRUE(std::equal(second.Pixels(), second.Pixels() + n, expected.Pixels())) << k;
  }
}

}  // namespace
