// Picture decoding through the filters against the libraries' own simplified interfaces on the
// same 800 x 600 files (libpng's png_image, libjpeg-turbo's TurboJPEG), and a hit in the image
// cache.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef VN_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include "base/stream.h"
#include "graphics/argb_image.h"
#include "resources/image_cache.h"
#include "resources/image_filter.h"
#include "support/picture_bytes.h"

namespace {

namespace pb = picture_bytes;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A picture with smooth areas and some texture, like a background.
std::vector<uint8_t> Samples() {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{kWidth} * kHeight * 3);
  uint32_t noise = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A linear congruential generator from a fixed seed, so each call yields the same picture
      // and the PNG and JPEG benchmarks decode the same content. The unsigned product wraps modulo
      // 2^32, and bits 16 to 19 give a noise value of 0 to 15.
      noise = noise * 1103515245u + 12345u;
      const uint8_t n = static_cast<uint8_t>((noise >> 16) & 15);
      rgb.push_back(static_cast<uint8_t>(x * 255 / kWidth + n));
      rgb.push_back(static_cast<uint8_t>(y * 255 / kHeight + n));
      // Blue is a checkerboard of 40-pixel squares under the noise: at x = 45, y = 10 the sum 1 +
      // 0 is odd, giving 120 + n, while x = 45, y = 50 gives 1 + 1 and just n.
      rgb.push_back(static_cast<uint8_t>(((x / 40 + y / 40) % 2) * 120 + n));
    }
  }
  return rgb;
}

const std::string& PngFile() {
  // Encoded once, on the first call. The benchmarks fetch the file before their timed loops, so
  // neither sample generation nor encoding is measured.
  static const std::string file = [] {
    pb::PngSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.colorType = PNG_COLOR_TYPE_RGB;
    spec.rows = Samples();
    return pb::Png(spec);
  }();
  return file;
}

const std::string& JpegFile() {
  static const std::string file = [] {
    pb::JpegSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.quality = 90;
    spec.samples = Samples();
    return pb::Jpeg(spec);
  }();
  return file;
}

void DecodeThroughFilter(benchmark::State& state, TImageFilter& filter, const std::string& file) {
  for (auto _ : state) {
    // A new stream for each iteration, so that every decode reads the file from its start.
    TMemoryStream stream(const_cast<char*>(file.data()), static_cast<uint32_t>(file.size()), 0);
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    if (filter.Decode(stream, &info, &bits) != SpiOk) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bits);
    // Freed inside the timed loop, so releasing the two blocks counts towards the filter's time;
    // without it each iteration would leave a decoded picture behind.
    FreePictureBlocks(&info, &bits);
  }
}

void BM_PngDecodeFilter(benchmark::State& state) {
  TPngFilter filter;
  DecodeThroughFilter(state, filter, PngFile());
}
BENCHMARK(BM_PngDecodeFilter)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpngSimplified(benchmark::State& state) {
  const std::string& file = PngFile();
  // One buffer of 800 * 600 * 3 = 1,440,000 bytes serves all iterations, so its allocation is not
  // timed.
  std::vector<uint8_t> out(size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    // libpng needs the structure zeroed and its version set before the read begins, and finishing
    // the read releases its internal state, so each iteration starts with a new one.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
      state.SkipWithError("begin failed");
      break;
    }
    // The output format has to be chosen between begin and finish. The row stride of 0 below means
    // tightly packed rows, here 800 * 3 = 2400 bytes.
    image.format = PNG_FORMAT_BGR;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PngDecodeLibpngSimplified)->Unit(benchmark::kMillisecond);

void BM_JpegDecodeFilter(benchmark::State& state) {
  TJpegFilter filter;
  DecodeThroughFilter(state, filter, JpegFile());
}
BENCHMARK(BM_JpegDecodeFilter)->Unit(benchmark::kMillisecond);

#ifdef VN_HAVE_TURBOJPEG
void BM_JpegDecodeTurboJpeg(benchmark::State& state) {
  const std::string& file = JpegFile();
  std::vector<uint8_t> out(size_t{kWidth} * kHeight * 3);
  // The decompressor is created once and reused, so its setup stays out of the timing.
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    // A pitch of 0 means packed rows of 2400 bytes. On failure the break still reaches tjDestroy.
    if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(file.data()),
                      static_cast<unsigned long>(file.size()), out.data(), kWidth, 0, kHeight,
                      TJPF_BGR, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(handle);
}
BENCHMARK(BM_JpegDecodeTurboJpeg)->Unit(benchmark::kMillisecond);
#endif

// A cache of 64 pictures (of no pixels: only the lookup is measured) that never decodes.
class FilledCache : public TImageCache {
 public:
  FilledCache() {
    for (int i = 0; i < 64; ++i) Add("sys\\button" + std::to_string(i) + ".png", new TArgbImage());
  }
  TArgbImage* LoadPicture(const std::string&, const TTransparency&) override { return nullptr; }
};

void BM_CacheHit(benchmark::State& state) {
  FilledCache cache;
  // Must match a name the cache was filled with, button0 to button63, or the lookup would miss.
  const std::string name = "sys\\button40.png";
  const TTransparency none;
  for (auto _ : state) benchmark::DoNotOptimize(cache.Load(name, none));
}
BENCHMARK(BM_CacheHit);

void BM_CacheHitByText(benchmark::State& state) {
  FilledCache cache;
  const std::string text = "sys\\button40.png";
  for (auto _ : state) benchmark::DoNotOptimize(cache.LoadByText(text));
}
BENCHMARK(BM_CacheHitByText);

}  // namespace
