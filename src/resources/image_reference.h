// Image names with options. Wherever the program names an image, the name may carry options
// after a semicolon:
//
//   b(cols,rows,col,row)   cut the image into cols x rows equal cells and show cell (col, row)
//   c(x,y,w,h), s(x,y,w,h) show the source rectangle (x, y, x + w, y + h)
//   t0 t1 t2 t3 (or t)     the colour of a corner pixel (top-left, top-right, bottom-right,
//                          bottom-left) becomes transparent while loading
//   tpN                    palette index N becomes transparent
//   txRRGGBB               the colour RRGGBB becomes transparent
//
// TImageReference parses such a text into the bare file name, the rectangle or grid cell and the
// load options, opens the image and applies it to an image view. The image cache and the graphic
// loader derive from it and replace only how an image is opened.
#pragma once

#include <cstdint>
#include <string>

#include "base/geometry.h"
#include "graphics/transparency.h"

class TArgbImage;
class TFileLocator;
class TImageView;

class TImageReference {
 public:
  TImageReference() = default;
  virtual ~TImageReference() = default;
  TImageReference(const TImageReference&) = delete;
  TImageReference& operator=(const TImageReference&) = delete;

  // Splits the text at its first ";" into Name and Options and parses the options in turn;
  // parsing stops at the end, at anything but ";" after an option, and at a malformed option.
  // Always true.
  virtual bool Parse(const std::string& text);
  // Parses one option starting at its letter (Options[position]); returns the position after
  // it, or std::string::npos when parsing ends there.
  virtual size_t ParseOption(size_t position);
  // Parse, then ApplyTo.
  virtual bool LoadInto(TImageView* view, const std::string& text);
  // Opens the image and shows it on the view (normal blending, the rectangle option, else the
  // grid cell); false when no image was opened.
  virtual bool ApplyTo(TImageView* view);
  // The image for a name and its load options, or null. This one decodes the picture through
  // the global file locator and keeps nothing: the image belongs to the caller.
  virtual TArgbImage* OpenImage(const std::string& name, const TTransparency& transparency);

  std::string Name;
  std::string Options;
  bool RectSet = false;
  bool GridSet = false;
  TRect SrcRect{};
  int32_t GridColumns = 0;
  int32_t GridRows = 0;
  int32_t GridColumn = 0;
  int32_t GridRow = 0;
  TTransparency Transparency;

 private:
  // Reads count numbers after "(" separated by "," and closed by ")"; returns the position after
  // ")" or npos when a delimiter is missing (the values read so far stay in values).
  size_t ParseNumbers(size_t position, int32_t* values, int count);
};

// The picture of the name decoded through the locator and converted with the load options into
// a new image (owned by the caller); null, with a warning naming the file, when it cannot be
// read or decoded.
TArgbImage* LoadImageThroughLocator(TFileLocator* locator, const std::string& name,
                                    const TTransparency& transparency);

// Where warnings about pictures that fail to load go: a text naming the file and what is wrong.
// None by default (nothing is shown); a sink stays installed until replaced (null: none).
using TImageWarningSink = void (*)(const std::string& message, void* user);
void SetImageWarningSink(TImageWarningSink sink, void* user);
