// The runner's PNG writer: libpng over a temporary file beside the target, renamed over it.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "runner/runner.h"

namespace runner {

namespace {

// Carries libpng's message from the error callback to Encode, since the jump itself passes only a
// number.
struct PngError {
  std::string message;
};

// libpng requires that an error handler does not return; the jump lands at the setjmp in Encode.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  error->message = message != nullptr ? message : "libpng error";
  png_longjmp(png, 1);
}

// An empty handler silences warnings; with a null one libpng would print them to standard error.
void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Encodes the image into the open file. Kept apart from the file handling so that nothing with a
// destructor lives across the setjmp.
bool Encode(FILE* file, const TArgbImage& image, const std::vector<uint8_t>& rows,
            std::string* error) {
  PngError pngError;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError,
                                            OnPngWarning);
  if (png == nullptr) {
    *error = "libpng cannot start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "libpng cannot start";
    return false;
  }
  // Three bytes a pixel without padding, which must agree with how WritePng lays out the rows.
  const size_t stride = static_cast<size_t>(image.Width) * 3;
  // Any libpng error in the calls below comes back here with a nonzero value, so this branch frees
  // both structures and reports the saved message.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    *error = pngError.message;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
               static_cast<png_uint_32>(image.Height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.Height; ++y) {
    png_write_row(png, rows.data() + static_cast<size_t>(y) * stride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads errno, so it must be called before any cleanup that could change it.
std::string Describe(const std::string& path, const char* what) {
  return path + ": " + what + " (" + std::strerror(errno) + ")";
}

}  // namespace

// The target is replaced only after a complete picture has been written; on failure it stays as it
// was and the temporary file is removed.
bool WritePng(const TArgbImage& image, const std::string& path, std::string* error) {
  if (!image.HasPixels() || image.Width <= 0 || image.Height <= 0) {
    *error = path + ": the image has no pixels";
    return false;
  }
  // Rows of R, G, B from the 0xAARRGGBB pixels.
  const size_t stride = static_cast<size_t>(image.Width) * 3;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(image.Height));
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint32_t* src = image.PixelAddress(0, y);
    uint8_t* dst = rows.data() + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < image.Width; ++x) {
      // The alpha byte is dropped without blending: 0x80FF4020 is stored as FF 40 20.
      const uint32_t p = src[x];
      dst[3 * x] = static_cast<uint8_t>(p >> 16);
      dst[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(p);
    }
  }

  // The temporary file must share the target's folder because rename does not work across file
  // systems. "out/a.png" splits into "out" and "a.png", and a bare name uses the current folder.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A new file beside the target, with the permissions a plain new file gets.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = folder + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt) +
           ".tmp";
    // O_EXCL makes open fail if the name exists, so another file is never overwritten. Only that
    // failure is worth another number; any other ends the loop.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = Describe(path, "cannot create a temporary file beside it");
    return false;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = Describe(path, "cannot write its temporary file");
    // A failed fdopen does not take over the descriptor, so it is closed here; after success
    // fclose does it.
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  std::string encodeError;
  bool ok = Encode(file, image, rows, &encodeError);
  if (!ok) *error = path + ": " + encodeError;
  // The flush comes first, since fsync covers only what has left the stdio buffer. Both precede
  // the rename, so the target name does not get unwritten data.
  if (ok && (std::fflush(file) != 0 || fsync(fd) != 0)) {
    *error = Describe(path, "cannot write its temporary file");
    ok = false;
  }
  // The file is closed even after a failure, but a close error is reported only if there was no
  // earlier one.
  if (std::fclose(file) != 0 && ok) {
    *error = Describe(path, "cannot write its temporary file");
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = Describe(path, "cannot rename its temporary file over it");
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace runner
