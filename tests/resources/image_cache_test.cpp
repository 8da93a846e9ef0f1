#include "resources/image_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/image_view.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"

namespace {

// A cache over made-up pictures: every path it is asked for loads (as a 1 x 1 image) unless it
// is listed as missing; the paths asked for are recorded, and a virtual clock moves by a fixed
// step for each load.
class RecordingCache : public TImageCache {
 public:
  TArgbImage* LoadPicture(const std::string& path, const TTransparency&) override {
    loaded.push_back(path);
    now += loadCost;
    for (const std::string& m : missing) {
      if (m == path) return nullptr;
    }
    auto image = std::make_unique<TArgbImage>();
    EXPECT_TRUE(image->Create(1, 1));
    return image.release();
  }
  uint32_t GetClock() override { return now; }

  std::vector<std::string> loaded;
  std::vector<std::string> missing;
  uint32_t now = 0xFFFFFFF0u;  // wraps during the tests
  uint32_t loadCost = 0;
};

TEST(ImageCache, SecondUseComesFromMemoryAndOptionsMakeOtherEntries) {
  RecordingCache cache;
  TArgbImage* first = cache.LoadByText("bg01");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.LoadByText("bg01"), first);
  EXPECT_EQ(cache.Entries.size(), 1u);
  TArgbImage* keyed = cache.LoadByText("bg01;t0");
  ASSERT_NE(keyed, nullptr);
  EXPECT_NE(keyed, first);
  EXPECT_EQ(cache.FindByText("bg01;t0"), keyed);
  EXPECT_EQ(cache.FindByText("BG01"), nullptr);  // names are case-sensitive
  EXPECT_EQ(cache.loaded, (std::vector<std::string>{"bg01", "bg01"}));

  cache.missing = {"gone"};
  EXPECT_EQ(cache.LoadByText("gone"), nullptr);
  EXPECT_EQ(cache.Entries.size(), 2u);
  const char* list[] = {"bg01", "x", nullptr};
  EXPECT_TRUE(cache.PreloadList(list));
  const char* withMissing[] = {"gone", "y", nullptr};
  EXPECT_FALSE(cache.PreloadList(withMissing));
  const char* none[] = {nullptr};
  EXPECT_TRUE(cache.PreloadList(none));
}

TEST(ImageCache, BaseDirectoryPrefixesThePathButNotTheName) {
  RecordingCache cache;
  cache.SetDirectory("sys");
  TArgbImage* button = cache.LoadByText("btn");
  EXPECT_EQ(cache.loaded, (std::vector<std::string>{"sys\\btn"}));
  cache.SetDirectory("");
  EXPECT_EQ(cache.FindByText("btn"), button);
}

TEST(ImageCache, ANameThatAlreadyBeginsWithTheBaseDirectoryIsNotGivenItTwice) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"image.pak\\12_omakebar000.argb", "image.pak\\12_omakebar000.argb"},
      {"IMAGE.PAK/cg\\ev01.bmp", "IMAGE.PAK/cg\\ev01.bmp"},  // the disk ignores case
      {"image.pakx\\a.bmp", "image.pak\\image.pakx\\a.bmp"},  // another folder
      {"image.pak", "image.pak\\image.pak"},                    // no separator: a name
      {"cg\\image.pak\\b.bmp", "image.pak\\cg\\image.pak\\b.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCache cache;
    cache.SetDirectory("image.pak");
    ASSERT_NE(cache.LoadByText(c.name), nullptr);
    EXPECT_EQ(cache.loaded, (std::vector<std::string>{c.path}));
    // Kept under the name as given.
    EXPECT_NE(cache.FindByText(c.name), nullptr);
  }
}

TEST(ImageCache, AddNeverLetsTwoEntriesOwnOneImage) {
  RecordingCache cache;
  auto* image = new TArgbImage();
  ASSERT_TRUE(cache.Add("a", image));
  // The same image again, under the same or another name, is refused: deleting the entries
  // would otherwise delete it twice.
  EXPECT_FALSE(cache.Add("a", image));
  EXPECT_FALSE(cache.Add("b", image));
  EXPECT_FALSE(cache.Add("c", nullptr));
  EXPECT_EQ(cache.Entries.size(), 1u);
  auto* other = new TArgbImage();
  EXPECT_TRUE(cache.Add("a", other));
  EXPECT_EQ(cache.Find("a", TTransparency{}), image);
  cache.RemoveImage(image);
  EXPECT_EQ(cache.Find("a", TTransparency{}), other);
  cache.Clear();
  EXPECT_TRUE(cache.Entries.empty());
}

TEST(ImageCache, RemovingAndMovingEntries) {
  RecordingCache cache;
  TArgbImage* plain = cache.LoadByText("bg01");
  cache.LoadByText("bg01;t0");
  TArgbImage* longer = cache.LoadByText("bg011");
  RecordingCache other;
  cache.MoveEntriesByName("bg01", other);
  EXPECT_EQ(other.Entries.size(), 2u);
  ASSERT_EQ(cache.Entries.size(), 1u);
  EXPECT_EQ(cache.Entries.front().Image.get(), longer);
  EXPECT_EQ(other.Find("bg01", TTransparency{}), plain);

  other.RemoveByText("bg01;t0");
  EXPECT_EQ(other.Entries.size(), 1u);
  other.Remove("bg01", TTransparency{});
  EXPECT_TRUE(other.Entries.empty());
}

TEST(ImageCache, QueuedRequestsKeepTheirDirectoryAndRestoreTheBase) {
  RecordingCache cache;
  cache.SetDirectory("a");
  cache.QueueLoad("x");
  cache.SetDirectory("b");
  const TImageEntry table[] = {{"y", 0, 0}, {"z;t0", 1, 1}, {nullptr, 0, 0}};
  cache.QueueLoadEntries(table);
  cache.SetDirectory("c");
  EXPECT_FALSE(cache.IsQueueEmpty());
  EXPECT_FALSE(cache.ProcessQueue(1000));
  EXPECT_EQ(cache.loaded, (std::vector<std::string>{"a\\x", "b\\y", "b\\z"}));
  EXPECT_EQ(cache.BaseDirectory, "c");
  EXPECT_TRUE(cache.IsQueueEmpty());
  EXPECT_TRUE(cache.ProcessQueue(1000));
}

TEST(ImageCache, TheQueueStaysWithinItsBudgetPerCall) {
  RecordingCache cache;
  cache.loadCost = 4;
  const TImageRectEntry table[] = {{"p0", 0, 0, 0, 0, 0, 0}, {"p1", 0, 0, 0, 0, 0, 0},
                                   {"p2", 0, 0, 0, 0, 0, 0}, {"p3", 0, 0, 0, 0, 0, 0},
                                   {"p4", 0, 0, 0, 0, 0, 0}, {nullptr, 0, 0, 0, 0, 0, 0}};
  cache.QueueLoadRectEntries(table);  // a directory request and five loads
  // Budget 10 on a clock that advances 4 ms per load: the directory request and two loads (8
  // ms), then the third load reaches 12 ms and the call stops.
  EXPECT_FALSE(cache.ProcessQueue(10));
  EXPECT_EQ(cache.loaded.size(), 3u);
  // Budget 0: exactly one request per call.
  EXPECT_FALSE(cache.ProcessQueue(0));
  EXPECT_EQ(cache.loaded.size(), 4u);
  // The last request ends the call at once, without waiting for the budget.
  EXPECT_FALSE(cache.ProcessQueue(1000));
  EXPECT_EQ(cache.loaded.size(), 5u);
  EXPECT_TRUE(cache.ProcessQueue(1000));
}

class CacheOnDisk : public ::testing::Test {
 protected:
  CacheOnDisk() {
    locator.ResetRoot();
    AddPictureFilters(locator);
  }
  TempDisk disk;
  TFileLocator locator;
};

TEST_F(CacheOnDisk, WsdTexturesAreQueuedOnlyForAnExactKind) {
  disk.Write("/game/anim/walk.wsd",
             "[FileInfo]\r\nkind=WSD\r\nnumTexture=3\r\n[Texture]\r\nFile0=a.png\r\n"
             "File2=c.png;t0\r\nFile1=b.png\r\n");
  // A gap gives an empty name; a damaged count stops at the last texture key.
  disk.Write("/game/anim/gap.wsd",
             "[FileInfo]\nkind=WSD\nnumTexture=2147483647\n[Texture]\nFile0=a\nFile2=c\n");
  disk.Write("/game/anim/lower.wsd", "[FileInfo]\nkind=wsd\nnumTexture=1\n[Texture]\nFile0=a\n");
  RecordingCache cache;
  cache.PreloadWsdTextures("anim\\lower.wsd");
  cache.PreloadWsdTextures("anim\\missing.wsd");
  EXPECT_TRUE(cache.IsQueueEmpty());
  cache.PreloadWsdTextures("anim\\walk.wsd");
  ASSERT_EQ(cache.Requests.size(), 4u);
  EXPECT_EQ(cache.Requests[0].Kind, 0);
  EXPECT_EQ(cache.Requests[0].Text, "anim");
  EXPECT_EQ(cache.Requests[1].Text, "a.png");
  EXPECT_EQ(cache.Requests[2].Text, "b.png");
  EXPECT_EQ(cache.Requests[3].Text, "c.png;t0");
  cache.ProcessQueue(1000);
  EXPECT_EQ(cache.loaded, (std::vector<std::string>{"anim\\a.png", "anim\\b.png",
                                                    "anim\\c.png"}));
  cache.PreloadWsdTextures("anim\\gap.wsd");
  ASSERT_EQ(cache.Requests.size(), 4u);
  EXPECT_EQ(cache.Requests[1].Text, "a");
  EXPECT_EQ(cache.Requests[2].Text, "");
  EXPECT_EQ(cache.Requests[3].Text, "c");
  // The lines are read as the definition loader reads them: exactly, blanks included, so a
  // definition that would not load queues nothing.
  disk.Write("/game/anim/padded.wsd", "[FileInfo]\nkind = WSD\nnumTexture=1\n[Texture]\nFile0=a\n");
  cache.Requests.clear();
  cache.PreloadWsdTextures("anim\\padded.wsd");
  EXPECT_TRUE(cache.IsQueueEmpty());
  // A key far beyond the file's lines queues nothing for it: the count stops at the lines.
  disk.Write("/game/anim/far.wsd",
             "[FileInfo]\nkind=WSD\nnumTexture=0x7fffffff\n[Texture]\nFile0=a\n"
             "File2000000000=z\n");
  cache.PreloadWsdTextures("anim\\far.wsd");
  ASSERT_EQ(cache.Requests.size(), 2u);
  EXPECT_EQ(cache.Requests[1].Text, "a");
}

TEST_F(CacheOnDisk, ViewsLoadedThroughTheCacheShowCachedPictures) {
  disk.Write("/game/sys/btn.png",
             picture_bytes::PngRgba(4, 2, std::vector<uint32_t>(8, 0xFF204060)));
  TImageCache cache;
  cache.SetDirectory("sys");
  TImageView first;
  TImageView second;
  ASSERT_TRUE(cache.LoadInto(&first, "btn.png;b(2,1,1,0)"));
  ASSERT_TRUE(cache.LoadInto(&second, "btn.png"));
  EXPECT_EQ(first.GetImage(), second.GetImage());
  EXPECT_EQ(first.GetSrcRect(), (TRect{2, 0, 4, 2}));
  EXPECT_EQ(first.GetImage()->GetPixel(3, 1), 0xFF204060u);
  EXPECT_EQ(cache.Entries.size(), 1u);
  TImageView missing;
  EXPECT_FALSE(cache.LoadInto(&missing, "none.png"));
  EXPECT_EQ(cache.Entries.size(), 1u);
}

}  // namespace
