// Loading a document set: the eight message frames, the backlog and the symbol table from a saved
// game's "gDoc" section. A load either takes everything over or throws TError and changes
// nothing; whatever it took over must show, scroll and save again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"

namespace {

// A small scene: the frames and the backlog fill their areas on every reset and scroll, and
// the picture does not matter here.
struct SmallScene final : TDocSetHost {
  TSize GetSceneSize() override { return TSize{320, 200}; }
};

struct Setup {
  platform::FakeGlyphs glyphs;
  platform::ScopedService<platform::Glyphs> guard{&platform::ServiceSet::glyphs, &glyphs};
  SmallScene scene;
  gDoc doc{&scene};
  Setup() { doc.CreateFrames(); }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

std::string Save(gDoc& doc) {
  TMemoryStream stream(EncShiftJis);
  {
    TArchive archive(&stream, true);
    doc.Serialize(&archive);
  }
  const uint32_t size = stream.GetSize();
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(stream.GetBuffer()), size);
}

gDocLog* LogOf(gDoc& doc) { return dynamic_cast<gDocLog*>(doc.GetLogFrame()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& setup = TheSetup();
  gDoc& doc = setup.doc;
  doc.Reset();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bool loaded = false;
  try {
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, EncShiftJis);
    TArchive archive(&stream, false);
    doc.Serialize(&archive);
    loaded = true;
  } catch (const TError&) {
  }
  if (!loaded) {
    // Refused: the set is still the reset one.
    if (doc.GetFrameNo() != 0 || !doc.GetSymbolTable().empty() || doc.GetFrame(0)->DocLength() != 0) {
      __builtin_trap();
    }
    return 0;
  }
  if (gDocLog* log = LogOf(doc)) {
    if (log->RecLog) __builtin_trap();
  }
  doc.ShowLog();
  doc.ScrollLog(-1);
  doc.ScrollLog(-1000);
  doc.ScrollLog(3);
  doc.HideLog();
  doc.GetCurrentFrame()->CmdString("x");
  (void)Save(doc);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  Setup& setup = TheSetup();
  gDoc& doc = setup.doc;
  std::vector<std::string> seeds;
  doc.Reset();
  seeds.push_back(Save(doc));

  // Pages in several frames, the backlog recording in page mode, a symbol.
  doc.Reset();
  LogOf(doc)->Mode = 7;
  doc.AddSymbol('A', "a.png");
  doc.GetFrame(0)->CmdString("\\v(one)ab\\ncd\\c(FF00)");
  doc.GetFrame(0)->NewPage();
  doc.GetFrame(0)->CmdString("\x82\xA0\x82\xA2\\r(x-y)\x82\xA4\x82\xA6");
  doc.SetFrameNo(3);
  doc.GetFrame(3)->SetArea(TRect{10, 10, 200, 100});
  doc.GetFrame(3)->CmdFontSize(30);
  doc.GetFrame(3)->CmdString("\\bbold\\B");
  seeds.push_back(Save(doc));

  // The backlog in line mode with a long history.
  doc.Reset();
  LogOf(doc)->Mode = 1;
  for (int i = 0; i < 40; ++i) {
    doc.GetFrame(0)->CmdString("\x82\xA0\x82\xA0\x81\x42");
    doc.GetFrame(0)->CmdNewLine();
  }
  seeds.push_back(Save(doc));
  doc.Reset();
  return seeds;
}
