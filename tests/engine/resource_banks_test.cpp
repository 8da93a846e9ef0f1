// The image, sprite-definition and mask banks: sharing by key, release order, eviction against
// the byte budget, and the saved references.
#include "engine/resource_banks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/archive.h"
#include "engine/thread_host.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// An image bank whose files are images of given heights (32 pixels wide, 128 bytes a row);
// every load is counted, unknown names do not load.
class SurfaceBankTest : public ::testing::Test {
 protected:
  // The loader counts a call before looking the name up, so failed loads are counted too. A name
  // loads only if the test has put its height into heights_.
  SurfaceBankTest() {
    bank_.SetLoader([this](const std::string& name, const TTransparency&) -> TArgbImage* {
      ++loads_[name];
      auto it = heights_.find(name);
      if (it == heights_.end()) return nullptr;
      auto* image = new TArgbImage();
      image->CreateFilled(32, it->second, 0xFF000000u);
      return image;
    });
    bank_.SetWarning([this](int32_t code, const std::string& name) {
      warnings_.emplace_back(code, name);
    });
  }

  // Lists the names from front to back, which is the order in which unreferenced entries are
  // evicted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : bank_.GetEntries()) names.push_back(entry->Name);
    return names;
  }

  SurfaceBank bank_;
  std::map<std::string, int32_t> heights_;
  std::map<std::string, int32_t> loads_;
  std::vector<std::pair<int32_t, std::string>> warnings_;
};

// 1024 / 128 = 8 rows, so a height of 4 * kKiB is 32 rows and 4 KiB of pixels.
constexpr int32_t kKiB = 1024 / 128;  // rows of 1 KiB

TEST_F(SurfaceBankTest, ReleasedEntriesAreEvictedFromTheFrontWhenTheBudgetIsExceeded) {
  EXPECT_EQ(SurfaceBank::kBudget, 0x2000000u);
  EXPECT_EQ(AlphaChBank::kBudget, 0x400000u);
  EXPECT_EQ(SpdBank::kBudget, 0x2000000u);
  // The sizes of the 32 MiB example, in KiB against a 32 KiB budget.
  bank_.Budget = 32 * 1024;
  heights_ = {{"a", 4 * kKiB}, {"b", 20 * kKiB}, {"c", 10 * kKiB}, {"d", 8 * kKiB}};
  TArgbImage* a = bank_.Acquire("a", {});
  TArgbImage* b = bank_.Acquire("b", {});
  TArgbImage* c = bank_.Acquire("c", {});
  ASSERT_TRUE(a && b && c);
  bank_.Release(a);
  bank_.Release(c);
  // Releasing the last reference moves an entry to the end: a, b, c becomes b, c, a and then b, a,
  // c.
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(bank_.GetTotalSize(), 34u * 1024);  // above the budget: nothing was trimmed yet
  // Adding d brings the total to 34 + 8 = 42 KiB. From the front, b is skipped because it is
  // referenced, a leaves 38, still too much, and c leaves 28, which fits.
  ASSERT_NE(bank_.Acquire("d", {}), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(bank_.GetTotalSize(), 28u * 1024);
  // Referenced entries stay even far above the budget.
  bank_.Trim(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "d"}));
}

TEST_F(SurfaceBankTest, OneKeyIsOneImageAndAReleasedImageIsReusedWithoutALoad) {
  heights_ = {{"bg.png", 2}};
  TTransparency keyed;
  keyed.SetColorKey(0, 255, 0);
  TArgbImage* first = bank_.Acquire("bg.png", {});
  TArgbImage* second = bank_.Acquire("bg.png", {});
  // The transparency is part of the key, so the same file with a colour key is a second image with
  // its own load. That accounts for the count of 2 below.
  TArgbImage* other = bank_.Acquire("bg.png", keyed);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_EQ(bank_.Acquire("BG.PNG", {}), nullptr) << "names compare byte for byte";
  EXPECT_EQ(loads_["bg.png"], 2);
  EXPECT_EQ(bank_.Find(first)->RefCount, 2);

  // Releasing more often than acquiring stops at 0.
  for (int i = 0; i < 3; ++i) bank_.Release(first);
  EXPECT_EQ(bank_.Find(first)->RefCount, 0);
  EXPECT_EQ(bank_.Acquire("bg.png", {}), first);
  // Three releases met two references. Had the count gone below 0, this acquire would not bring it
  // to 1.
  EXPECT_EQ(bank_.Find(first)->RefCount, 1);
  EXPECT_EQ(loads_["bg.png"], 2);
  // Two entries carry this name, so the transparency has to be given as well to pick the right
  // one.
  bank_.ReleaseName("bg.png", keyed);
  EXPECT_EQ(bank_.Find(other)->RefCount, 0);
  EXPECT_EQ(Names().back(), "bg.png");
  // The name alone cannot tell the two entries apart, so the surface pointer proves which one
  // moved to the end.
  EXPECT_EQ(bank_.GetEntries().back()->Surface.get(), other);
}

TEST_F(SurfaceBankTest, AFailedLoadMakesNoEntryAndAForeignSurfaceIsDeleted) {
  EXPECT_EQ(bank_.Acquire("missing.png", {}), nullptr);
  EXPECT_FALSE(bank_.Preload("missing.png", {}));
  // An empty name is refused like a missing file and leaves no entry behind.
  EXPECT_EQ(bank_.Acquire("", {}), nullptr);
  EXPECT_TRUE(bank_.GetEntries().empty());
  EXPECT_EQ(bank_.GetTotalSize(), 0u);
  // Not in the bank: deleted at once (the leak checker would see it otherwise).
  auto* stray = new TArgbImage();
  stray->CreateFilled(4, 4, 0);
  bank_.Release(stray);
  // Releasing null does nothing.
  bank_.Release(nullptr);
  EXPECT_TRUE(bank_.GetEntries().empty());
}

TEST_F(SurfaceBankTest, PreloadKeepsNoReferenceAndMakesAHitTheMostRecent) {
  heights_ = {{"x", kKiB}, {"y", kKiB}};
  ASSERT_TRUE(bank_.Preload("x", {}));
  ASSERT_TRUE(bank_.Preload("y", {}));
  EXPECT_EQ(bank_.GetEntries().front()->RefCount, 0);
  // A hit moves the entry to the end even though no reference is taken, so y is now the oldest.
  ASSERT_TRUE(bank_.Preload("x", {}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(loads_["x"], 1);
  // The two images total 2 KiB. Dropping y leaves exactly 1024 bytes, and a total equal to the
  // limit is allowed to stay.
  bank_.Trim(1024);  // the least recently used goes first
  EXPECT_EQ(Names(), (std::vector<std::string>{"x"}));
}

TEST_F(SurfaceBankTest, FillsAndRegisteredSurfacesAreKeyedByTheirValuesAndObject) {
  // The arguments are colour, width, height and alpha, and together they form the key. An alpha of
  // -1 gives an image without an alpha channel; 128 gives a separate entry that has one.
  TArgbImage* fill = bank_.AcquireFill(0xFF112233u, 4, 2, -1);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Width, 4);
  EXPECT_EQ(fill->Height, 2);
  EXPECT_FALSE(fill->HasAlphaChannel());
  EXPECT_EQ(bank_.AcquireFill(0xFF112233u, 4, 2, -1), fill);
  EXPECT_NE(bank_.AcquireFill(0xFF112233u, 4, 2, 128), fill);
  EXPECT_TRUE(bank_.GetEntries().back()->Surface->HasAlphaChannel());
  EXPECT_EQ(bank_.AcquireFill(0xFF112233u, 0, 2, -1), nullptr);
  auto* own = new TArgbImage();
  own->CreateFilled(2, 2, 0);
  // The bank takes over the object, which is why the test does not delete it. Registering it again
  // only adds a reference.
  EXPECT_EQ(bank_.AcquireObject(own), own);
  EXPECT_EQ(bank_.AcquireObject(own), own);
  EXPECT_EQ(bank_.Find(own)->RefCount, 2);
  EXPECT_EQ(bank_.Find(own)->Alpha, -1);
  EXPECT_TRUE(bank_.Find(own)->Name.empty());
  // Clear removes entries that are still referenced, unlike Trim, and sets the next number to 0.
  bank_.Clear();
  EXPECT_TRUE(bank_.GetEntries().empty());
  EXPECT_EQ(bank_.GetNextNumber(), 0);
}

TEST_F(SurfaceBankTest, SavedReferencesReacquireByNameOrFill) {
  heights_ = {{"st.png", 2}};
  TTransparency keyed;
  keyed.SetColorKey(1, 2, 3);
  keyed.TransIndex = -1;
  TArgbImage* named = bank_.Acquire("st.png", keyed);
  TArgbImage* fill = bank_.AcquireFill(0xFF445566u, 3, 5, 7);
  TArgbImage* none = nullptr;
  auto* stray = new TArgbImage();
  // References are stored back to back without a count, so the reader has to make the same number
  // of calls in the same order.
  const Bytes saved = Store([&](TArchive* archive) {
    bank_.SerializeRef(archive, &named);
    bank_.SerializeRef(archive, &fill);
    bank_.SerializeRef(archive, &none);
    bank_.SerializeRef(archive, &stray);  // not in the bank: stored as none
  });
  delete stray;

  SurfaceBank other;
  std::vector<std::pair<int32_t, std::string>> warnings;
  other.SetWarning([&](int32_t code, const std::string& name) { warnings.emplace_back(code, name); });
  other.SetLoader([](const std::string& name, const TTransparency& t) -> TArgbImage* {
    // The first argument of SetColorKey ends up in the low byte, so (1, 2, 3) becomes 0x030201. An
    // image comes back only if the saved transparency reaches the loader intact.
    if (name != "st.png" || t.TransFlag != TransByColor || t.TransColor != 0x030201u) return nullptr;
    auto* image = new TArgbImage();
    image->CreateFilled(1, 1, 0);
    return image;
  });
  LoadFixture load(saved);
  // The last two fields start out non-null, so finding null there afterwards proves that loading
  // an absent reference overwrites the field.
  TArgbImage* fields[4] = {nullptr, nullptr, stray, stray};
  for (TArgbImage*& field : fields) other.SerializeRef(load.archive(), &field);
  EXPECT_EQ(load.position(), saved.size());
  ASSERT_NE(fields[0], nullptr);
  EXPECT_EQ(other.Find(fields[0])->Name, "st.png");
  ASSERT_NE(fields[1], nullptr);
  EXPECT_EQ(other.Find(fields[1])->FillColor, 0xFF445566u);
  EXPECT_EQ(other.Find(fields[1])->FillWidth, 3);
  EXPECT_EQ(other.Find(fields[1])->FillHeight, 5);
  EXPECT_EQ(other.Find(fields[1])->Alpha, 7);
  EXPECT_EQ(fields[2], nullptr);
  EXPECT_EQ(fields[3], nullptr);
  // Absent references load as null silently; a warning is kept for a surface that was saved but
  // cannot be made again.
  EXPECT_TRUE(warnings.empty());
}

TEST_F(SurfaceBankTest, ANullFieldIsOneZeroByteAndFailedReacquisitionsWarn) {
  TArgbImage* none = nullptr;
  const Bytes empty = Store([&](TArchive* archive) { bank_.SerializeRef(archive, &none); });
  const uint16_t tag = TArchive::SectionTag("SurfaceBank");
  // Tag, "Enable" 0, tag.
  ASSERT_EQ(empty.size(), 5u);
  EXPECT_EQ(empty[2], 0);
  // The tag is a 16-bit value stored low byte first.
  EXPECT_EQ(empty[0] | (empty[1] << 8), tag);

  // A fill of no size cannot be made; a name that does not load.
  struct Case {
    const char* name;
    int32_t width;
    const char* warned;
  };
  for (const Case& c : {Case{"", 0, "FillSurface"}, Case{"gone.png", 4, "gone.png"}}) {
    SCOPED_TRACE(c.warned);
    SurfaceBank source;
    // This loader accepts any name, so the reference can be saved. Reading it back uses bank_,
    // whose heights_ is empty, and there the same name fails.
    source.SetLoader([](const std::string&, const TTransparency&) {
      auto* image = new TArgbImage();
      image->CreateFilled(1, 1, 0);
      return image;
    });
    TArgbImage* field = c.name[0] != '\0' ? source.Acquire(c.name, {}) : source.AcquireFill(0, 1, 1, -1);
    ASSERT_NE(field, nullptr);
    // For the fill case the width becomes 0, a size that AcquireFill refuses. For "gone.png" the
    // value has no effect, since the name decides how the surface is obtained.
    source.Find(field)->FillWidth = c.width;  // the stored fill is one that cannot be made
    const Bytes saved = Store([&](TArchive* archive) { source.SerializeRef(archive, &field); });
    warnings_.clear();
    LoadFixture load(saved);
    TArgbImage* loaded = field;
    bank_.SerializeRef(load.archive(), &loaded);
    EXPECT_EQ(loaded, nullptr);
    // Exactly one warning is expected. It carries the file name, or "FillSurface" for a fill,
    // which has no name to report.
    EXPECT_EQ(warnings_, (std::vector<std::pair<int32_t, std::string>>{{WarnImageOpen, c.warned}}));
  }
}

// ---- sprite definitions ----

class FakeSpd : public TSpdData {
 public:
  // Reports whatever size it is given without allocating it, so budgets can be tested with tiny or
  // absurd values.
  explicit FakeSpd(int64_t bytes) : bytes_(bytes) {}
  int64_t GetTextureBytes() const override { return bytes_; }

 private:
  int64_t bytes_;
};

class SpdBankTest : public ::testing::Test {
 protected:
  SpdBankTest() {
    // bytes_ is read at each load, so a test can change the size of later definitions while the
    // earlier ones keep theirs.
    bank_.SetLoader([this](const std::string& name) -> std::unique_ptr<TSpdData> {
      ++loads_;
      if (name.find("missing") != std::string::npos) return nullptr;
      return std::make_unique<FakeSpd>(bytes_);
    });
  }
  SpdBank bank_;
  int32_t loads_ = 0;
  int64_t bytes_ = 100;
};

TEST_F(SpdBankTest, NumbersStartAt1000AndNumberedNamesFindEntries) {
  EXPECT_EQ(bank_.GetNextNumber(), 1000);
  TSpdData* x = bank_.Acquire("x.wsd");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(bank_.FindObject(x)->Number, 1000);
  EXPECT_EQ(bank_.Acquire("x.wsd"), x);
  // The form <SPD:n> looks an entry up by number and takes a reference like a file name does,
  // making three here.
  EXPECT_EQ(bank_.Acquire("<SPD:1000>"), x);
  EXPECT_EQ(bank_.FindObject(x)->RefCount, 3);
  EXPECT_EQ(bank_.GetTotalSize(), 100u);
  const int32_t loads = loads_;
  // In turn: no closing bracket, a number nobody has, no digits, and a file that does not load.
  // The bracketed forms fail without reaching the loader, so loads_ rises by just one.
  for (const char* name : {"<SPD:1000", "<SPD:1001>", "<SPD:>", "missing.wsd"}) {
    EXPECT_EQ(bank_.Acquire(name), nullptr) << name;
  }
  EXPECT_EQ(loads_, loads + 1) << "only the file name is loaded";
  EXPECT_EQ(bank_.GetEntries().size(), 1u);
  bank_.Clear();
  // Clearing sets the number to 0, not back to the 1000 that a new bank starts from.
  EXPECT_EQ(bank_.GetNextNumber(), 0);
}

TEST_F(SpdBankTest, RegisterRenumbersTheEntryHoldingTheNumberUnderAnotherName) {
  TSpdData* y = bank_.Register(5, "y");
  EXPECT_EQ(bank_.GetNextNumber(), 1000);
  EXPECT_EQ(bank_.Register(5, "y"), y);
  EXPECT_EQ(bank_.FindObject(y)->RefCount, 2);
  // Number 5 now goes to x. The old holder y is kept and gets the next free number, 1000, which
  // moves the counter to 1001.
  TSpdData* x = bank_.Register(5, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(bank_.FindObject(y)->Number, 1000);
  EXPECT_EQ(bank_.GetNextNumber(), 1001);
  EXPECT_EQ(bank_.Acquire("<SPD:5>"), x);
  EXPECT_EQ(bank_.Register(2000, "z") != nullptr, true);
  // A registered number at or above the counter pushes it past itself, so numbers handed out later
  // cannot collide with it.
  EXPECT_EQ(bank_.GetNextNumber(), 2001);
}

TEST_F(SpdBankTest, ReleasedDefinitionsGoToTheEndAndAreTrimmedFirst) {
  bank_.Budget = 250;
  TSpdData* a = bank_.Acquire("a");
  TSpdData* b = bank_.Acquire("b");
  bank_.ReleaseObject(a);
  bank_.ReleaseNumber(bank_.FindObject(b)->Number);
  bank_.ReleaseNumber(bank_.FindObject(b)->Number);  // stays at 0
  EXPECT_EQ(bank_.FindObject(b)->RefCount, 0);
  // Three definitions of 100 bytes exceed 250. Dropping a, released first and so in front, leaves
  // 200, and b may stay.
  ASSERT_NE(bank_.Acquire("c"), nullptr);  // 300 bytes: a goes
  EXPECT_EQ(bank_.FindObject(a), nullptr);
  ASSERT_NE(bank_.FindObject(b), nullptr);
  // A damaged texture size never wraps the total.
  bytes_ = INT64_MAX;
  ASSERT_NE(bank_.Acquire("huge"), nullptr);
  EXPECT_EQ(bank_.FindObject(b), nullptr);
  // c and the huge entry are both referenced, so they remain although the total is far over the
  // budget. Only a lower bound is checked: a wrapped sum would come out small.
  EXPECT_GE(bank_.GetTotalSize(), 0x7FFFFFFFu);
}

TEST_F(SpdBankTest, SavedReferencesReacquireByName) {
  TSpdData* x = bank_.Acquire("x.wsd");
  TSpdData* none = nullptr;
  const Bytes saved = Store([&](TArchive* archive) {
    bank_.SerializeRef(archive, &x);
    bank_.SerializeRef(archive, &none);
  });
  SpdBank other;
  std::vector<std::string> warned;
  other.SetWarning([&](int32_t code, const std::string& name) {
    EXPECT_EQ(code, WarnImageOpen);
    warned.push_back(name);
  });
  LoadFixture load(saved);
  // The second field starts at x to show that a stored null replaces an existing pointer.
  TSpdData* fields[2] = {nullptr, x};
  other.SerializeRef(load.archive(), &fields[0]);  // no loader: the file does not load
  other.SerializeRef(load.archive(), &fields[1]);
  EXPECT_EQ(fields[0], nullptr);
  EXPECT_EQ(fields[1], nullptr);
  EXPECT_EQ(warned, (std::vector<std::string>{"x.wsd"}));
}

// ---- masks and the set ----

TEST(AlphaChBank, SharesMasksByNameAndTheSetTrimsImagesAndMasksOnly) {
  TBankSet set;
  int32_t loads = 0;
  set.GetAlphaChBank()->SetLoader([&](const std::string& name) -> TAlphaChannel* {
    ++loads;
    if (name == "none.bmp") return nullptr;
    auto* mask = new TAlphaChannelEx();
    mask->CreateFilled(16, 16, 1);
    return mask;
  });
  AlphaChBank& masks = *set.GetAlphaChBank();
  TAlphaChannel* m = masks.Acquire("m.bmp");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(masks.Acquire("m.bmp"), m);
  EXPECT_EQ(masks.Acquire("none.bmp"), nullptr);
  EXPECT_EQ(loads, 2);
  // 16 x 16 pixels count as 256 bytes, one byte per pixel.
  EXPECT_EQ(masks.GetTotalSize(), 256u);

  TAlphaChannel* none = nullptr;
  const Bytes saved = Store([&](TArchive* archive) {
    masks.SerializeRef(archive, &m);
    masks.SerializeRef(archive, &none);
  });
  LoadFixture load(saved);
  TAlphaChannel* fields[2] = {nullptr, m};
  masks.SerializeRef(load.archive(), &fields[0]);
  masks.SerializeRef(load.archive(), &fields[1]);
  // Loading into the same bank finds the mask by name, so the pointer is the same one and the
  // reference count rises from 2 to 3.
  EXPECT_EQ(fields[0], m);
  EXPECT_EQ(fields[1], nullptr);
  EXPECT_EQ(masks.FindObject(m)->RefCount, 3);

  for (int i = 0; i < 4; ++i) masks.Release(m);
  EXPECT_EQ(masks.FindObject(m)->RefCount, 0);
  masks.Release(new TAlphaChannel());  // not in the bank: deleted
  // The raw pointer is kept for comparison while the loader passes ownership to the bank. The
  // loader may therefore run only once, because a second call would create a second owner.
  auto* spd = std::make_unique<FakeSpd>(10).release();
  set.GetSpdBank()->SetLoader([&](const std::string&) { return std::unique_ptr<TSpdData>(spd); });
  ASSERT_EQ(set.GetSpdBank()->Acquire("s"), spd);
  set.GetSpdBank()->ReleaseObject(spd);
  // The definition has no references left at this point, so it is its kind, not a reference, that
  // keeps it through this trim.
  set.Trim(0);
  EXPECT_TRUE(masks.GetEntries().empty());
  EXPECT_EQ(set.GetSpdBank()->GetEntries().size(), 1u) << "definitions are not trimmed by the set";
  set.ClearAll();
  EXPECT_TRUE(set.GetSpdBank()->GetEntries().empty());
  EXPECT_EQ(set.GetSpdBank()->GetNextNumber(), 0);
}

}  // namespace
