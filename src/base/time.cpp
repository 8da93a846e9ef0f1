#include "base/time.h"

#include <ctime>
#include <limits>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600;
constexpr uint64_t kIntervalsPerSecond = 10000000;

// A time_t narrowed to the 32-bit value, or 0 when it does not fit (or mktime failed).
int32_t Narrow(time_t t) {
  if (t == static_cast<time_t>(-1)) return 0;
  if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(t);
}

}  // namespace

TTime::TTime(int year, int month, int day, int hour, int minute, int second, int isDst) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = isDst;
  value_ = Narrow(std::mktime(&fields));
}

TTime::TTime(const SystemTime& time, int isDst) {
  if (time.wYear < 1900) return;
  value_ = TTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, isDst)
               .value_;
}

TTime::TTime(const FileTime& time, int isDst) {
  // File times with the top bit set are out of range, as for the system's own conversion.
  if (time.intervals > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return;
  int64_t seconds = static_cast<int64_t>(time.intervals / kIntervalsPerSecond) - kFileTimeEpochOffset;
  time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return;
  if (local.tm_year + 1900 > std::numeric_limits<uint16_t>::max()) return;
  SystemTime fields;
  fields.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  fields.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  fields.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  fields.wDay = static_cast<uint16_t>(local.tm_mday);
  fields.wHour = static_cast<uint16_t>(local.tm_hour);
  fields.wMinute = static_cast<uint16_t>(local.tm_min);
  fields.wSecond = static_cast<uint16_t>(local.tm_sec);
  fields.wMilliseconds = static_cast<uint16_t>(time.intervals / 10000 % 1000);
  value_ = TTime(fields, isDst).value_;
}

TTime TTime::Now() { return TTime(Narrow(std::time(nullptr))); }

std::string TTime::Format(const char* format) const {
  time_t t = static_cast<time_t>(value_);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::string();
  char buffer[128];
  // strftime writes only within the buffer and reads nothing but the time fields, so a pattern
  // that is not a literal is safe here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  size_t length = std::strftime(buffer, sizeof buffer, format, &local);
#pragma GCC diagnostic pop
  return std::string(buffer, length);
}
