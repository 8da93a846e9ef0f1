/*
 * Puts a box on standard error as one UTF-8 string and answers at once, so the caller is not held
 * up.
 */
#include <cstdio>

#include "base/sjis.h"
#include "platform/message_box.h"

namespace platform {

int32_t StderrMessageBox::Show(const std::string& text, const std::string& caption,
                               int32_t type) {
  const std::string line = SjisToUtf8String(caption) + ": " + SjisToUtf8String(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return DefaultAnswer(type);
}

}  // namespace platform
