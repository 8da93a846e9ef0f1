// The runner's captured sound as a WAVE file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runner/runner.h"

namespace runner {

namespace {
// Low byte first whatever the host's byte order, as WAVE fields are little-endian: 0x1234 is
// stored as 34 12.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
}  // namespace

bool WriteWav(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels,
              const std::string& path, std::string* error) {
  const uint64_t dataBytes = static_cast<uint64_t>(samples.size()) * 2;
  // The size field below holds 36 + dataBytes in 32 bits, so longer sound is refused before a file
  // is made; the 64-bit count keeps this test from wrapping.
  if (dataBytes > 0xFFFFFFF0u - 36) {
    *error = path + ": the captured sound is too long for a WAVE file";
    return false;
  }
  std::string header = "RIFF";
  // The 36 bytes between this field and the samples: 4 for "WAVE", 24 for the format chunk, 8 for
  // the data chunk's header.
  Put32(header, static_cast<uint32_t>(36 + dataBytes));
  header += "WAVEfmt ";
  Put32(header, 16);
  Put16(header, 1);
  Put16(header, channels);
  Put32(header, rate);
  // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400.
  Put32(header, rate * channels * 2u);
  Put16(header, channels * 2u);
  Put16(header, 16);
  header += "data";
  Put32(header, static_cast<uint32_t>(dataBytes));

  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    std::string body;
    body.reserve(static_cast<size_t>(dataBytes));
    for (int16_t s : samples) Put16(body, static_cast<uint16_t>(s));
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.flush();
    // Tested after the flush, so that a failed write shows before the rename replaces an older
    // file.
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      *error = path + ": cannot write the sound file";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    *error = path + ": cannot write the sound file (" + ec.message() + ")";
    return false;
  }
  return true;
}

}  // namespace runner
