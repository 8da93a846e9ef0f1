// The glyph source a text benchmark draws with, installed for the process: the real FreeType
// source when it can make a font (IPAGothic), otherwise the fake source; `real` says which, for
// the benchmark's label.
#pragma once

#include "graphics/glyph.h"
#include "platform/glyphs_freetype.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"

struct BenchGlyphSource {
  BenchGlyphSource() {
    platform::FontRequest request;
    request.face = kDefaultFontFace;
    real = freetype.CreateFont(request) != nullptr;
    platform::Services().glyphs = real ? static_cast<platform::Glyphs*>(&freetype) : &fake;
  }
  void ClearCache() {
    if (real) freetype.ClearCache();
  }
  platform::FreeTypeGlyphs freetype;
  platform::FakeGlyphs fake;
  bool real = false;
};
