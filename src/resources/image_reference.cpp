/*
 * Turns a text such as "name;options" into an image shown in a view. Parse splits the text at the
 * first semicolon and walks the options, where ParseOption handles one and returns the position at
 * which the next should start. ApplyTo then opens the image through the virtual OpenImage, so a
 * derived class can supply it from elsewhere, and selects the part to show. Parse has to run
 * before ApplyTo, which works from the fields it fills. Failed loads are reported to one warning
 * sink shared by the whole program.
 */
#include "resources/image_reference.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/helpers.h"
#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "graphics/image_view.h"
#include "graphics/kernels.h"
#include "resources/file_locator.h"

namespace {

// With no sink set, warnings are dropped. The user pointer is handed back to the sink unchanged.
TImageWarningSink gWarningSink = nullptr;
void* gWarningUser = nullptr;

void Warn(const std::string& message) {
  if (gWarningSink != nullptr) gWarningSink(message, gWarningUser);
}

// strtol with base 0 over the text from begin to end (exclusive), as a 32-bit value.
int32_t NumberOf(const std::string& text, size_t begin, size_t end) {
  const std::string part = text.substr(begin, end - begin);
  // Base 0 accepts C prefixes: "0x10" gives 16 and "010" gives 8. Text that does not start with a
  // number gives 0, and anything after the number is ignored.
  const long value = std::strtol(part.c_str(), nullptr, 0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

// The value of the hex pair at position (characters past the end count as absent).
uint32_t HexPair(const std::string& text, size_t position) {
  std::string pair;
  for (size_t i = position; i < position + 2 && i < text.size(); ++i) pair += text[i];
  // A missing or non-hex pair gives 0 and a single "f" gives 15. The mask keeps the result a byte
  // even for "-1", which strtoul accepts as a huge value and which becomes 255.
  return static_cast<uint32_t>(std::strtoul(pair.c_str(), nullptr, 16) & 0xFF);
}

}  // namespace

void SetImageWarningSink(TImageWarningSink sink, void* user) {
  gWarningSink = sink;
  gWarningUser = user;
}

bool TImageReference::Parse(const std::string& text) {
  Name = text;
  Options.clear();
  Transparency = TTransparency{};
  // SrcRect and the grid numbers are not cleared; these two flags tell ApplyTo whether to use
  // them.
  RectSet = false;
  GridSet = false;
  const size_t semicolon = text.find(';');
  if (semicolon == std::string::npos) return true;
  Options = text.substr(semicolon);
  Name = text.substr(0, semicolon);
  size_t p = 0;
  // For "a.bmp;t0;c(8,16,32,32)" Options is ";t0;c(8,16,32,32)": the first option starts at 1 and
  // returns 3, the next semicolon. Anything else at the returned position ends the walk, and the
  // rest is ignored without an error.
  while (p != std::string::npos && p < Options.size() && Options[p] == ';') {
    p = ParseOption(p + 1);
  }
  return true;
}

// Returns the position after the closing parenthesis, or npos when the list is malformed. Numbers
// parsed before the failure are already stored and the others are untouched, so callers fill
// values with the current settings first.
size_t TImageReference::ParseNumbers(size_t position, int32_t* values, int count) {
  if (position >= Options.size() || Options[position] != '(') return std::string::npos;
  size_t p = position + 1;
  for (int i = 0; i < count; ++i) {
    const char delimiter = i + 1 == count ? ')' : ',';
    const size_t end = Options.find(delimiter, p);
    if (end == std::string::npos) return std::string::npos;
    values[i] = NumberOf(Options, p, end);
    p = end + 1;
  }
  return p;
}

size_t TImageReference::ParseOption(size_t position) {
  if (position >= Options.size()) return std::string::npos;
  switch (Options[position]) {
    case 'b': {
      GridSet = true;
      int32_t values[4] = {GridColumns, GridRows, GridColumn, GridRow};
      // Values read before a missing delimiter stay.
      int32_t* targets[4] = {&GridColumns, &GridRows, &GridColumn, &GridRow};
      const size_t end = ParseNumbers(position + 1, values, 4);
      for (int i = 0; i < 4; ++i) *targets[i] = values[i];
      return end;
    }
    case 'c':
    case 's': {
      RectSet = true;
      int32_t values[4] = {SrcRect.left, SrcRect.top, 0, 0};
      // A rectangle from an earlier option may span more than 32 bits; its size wraps.
      values[2] = WrapSub32(SrcRect.right, SrcRect.left);
      values[3] = WrapSub32(SrcRect.bottom, SrcRect.top);
      const size_t end = ParseNumbers(position + 1, values, 4);
      // The option gives position and size while SrcRect holds edges: c(8,16,32,32) becomes left
      // 8, top 16, right 40, bottom 48. The sums are made in 64 bits so that they cannot overflow
      // before the cast.
      SrcRect = TRect{values[0], values[1], static_cast<int32_t>(int64_t{values[0]} + values[2]),
                      static_cast<int32_t>(int64_t{values[1]} + values[3])};
      return end;
    }
    case 't': {
      const size_t next = position + 1;
      const char c = next < Options.size() ? Options[next] : '\0';
      // Flags are added with OR, so ";t0;t1" selects both top corners.
      int16_t& flag = Transparency.TransFlag;
      switch (c) {
        case '0':
          flag = static_cast<int16_t>(flag | TransTopLeft);
          return next + 1;
        case '1':
          flag = static_cast<int16_t>(flag | TransTopRight);
          return next + 1;
        case '2':
          flag = static_cast<int16_t>(flag | TransBottomRight);
          return next + 1;
        case '3':
          flag = static_cast<int16_t>(flag | TransBottomLeft);
          return next + 1;
        case 'p': {
          size_t p = next + 1;
          int64_t index = 0;
          while (p < Options.size() && Options[p] >= '0' && Options[p] <= '9') {
            // Digits beyond what an index can hold keep the value saturated.
            index = std::min<int64_t>(index * 10 + (Options[p] - '0'), INT32_MAX);
            ++p;
          }
          flag = static_cast<int16_t>(flag | TransByIndex);
          Transparency.TransIndex = static_cast<int32_t>(index);
          return p;
        }
        case 'x': {
          const size_t p = next + 1;
          Transparency.SetColorKey(HexPair(Options, p), HexPair(Options, p + 2),
                                   HexPair(Options, p + 4));
          // Six characters are consumed whatever they are; clamping to the end of the text makes
          // the loop in Parse stop there when fewer are left.
          return std::min(p + 6, Options.size());
        }
        default:
          // Any other character counts as t0 and parsing resumes at it.
          flag = static_cast<int16_t>(flag | TransTopLeft);
          return next;
      }
    }
    default:
      return std::string::npos;
  }
}

bool TImageReference::LoadInto(TImageView* view, const std::string& text) {
  Parse(text);
  return ApplyTo(view);
}

bool TImageReference::ApplyTo(TImageView* view) {
  if (view == nullptr) return false;
  TArgbImage* image = OpenImage(Name, Transparency);
  // The view is changed only after the image is there, so a failed load leaves it showing what it
  // had.
  if (image == nullptr) return false;
  view->SetBlendMode(BlendNormal);
  view->SetImage(image);
  // An explicit rectangle wins over a grid, in whichever order the two options were given.
  if (RectSet) {
    view->SetSrcRect(SrcRect);
  } else if (GridSet && GridColumns > 0 && GridRows > 0) {
    // A grid of no columns or rows cannot be applied: the whole image stays shown.
    const int64_t cw = image->Width / GridColumns;
    const int64_t ch = image->Height / GridRows;
    // Cells count from 0. For a 256 x 128 image, b(4,2,3,1) gives cells of 64 x 64 and the
    // rectangle 192,64 to 256,128. Pixels left over by the division belong to no cell.
    const int64_t x = cw * GridColumn;
    const int64_t y = ch * GridRow;
    view->SetSrcRect(TRect{WrapToInt32(x), WrapToInt32(y), WrapToInt32(x + cw),
                           WrapToInt32(y + ch)});
  }
  return true;
}

TArgbImage* TImageReference::OpenImage(const std::string& name,
                                       const TTransparency& transparency) {
  return LoadImageThroughLocator(gFileLocator, name, transparency);
}

// The result is a new image that the caller must take over; the decoded TDib is temporary and is
// freed on return. Without a locator the result is null and no warning is sent.
TArgbImage* LoadImageThroughLocator(TFileLocator* locator, const std::string& name,
                                    const TTransparency& transparency) {
  if (locator == nullptr) return nullptr;
  std::unique_ptr<TDib> dib(locator->LoadDib(name));
  if (!dib) {
    Warn("\"" + name + "\": the picture cannot be found or decoded");
    return nullptr;
  }
  auto image = std::make_unique<TArgbImage>();
  // Any colour, index or corner flag selects the keyed conversion; otherwise the DIB is converted
  // as it is.
  const bool keyed = (transparency.TransFlag & (TransByColor | TransByIndex | TransCornerMask)) != 0;
  if (!(keyed ? image->CreateFromDibKeyed(*dib, transparency) : image->CreateFromDib(*dib))) {
    Warn("\"" + name + "\": the picture's depth or size cannot be converted");
    return nullptr;
  }
  return image.release();
}
