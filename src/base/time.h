// A calendar time: 32-bit seconds since 1970-01-01 UTC, with 0 meaning that no time is set.
#pragma once

#include <cstdint>
#include <string>

// A broken-down calendar time with the fields of the Windows record of the same shape.
struct SystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;  // 1-12
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// A file time: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
  uint64_t intervals = 0;
};

class TTime {
public:
  TTime() = default;
  explicit TTime(int32_t seconds) : value_(seconds) {}
  // The local time given by the fields (month 1-12, the year as written, e.g. 2006); isDst as for
  // mktime, -1 letting the library decide. A time that cannot be represented gives 0.
  TTime(int year, int month, int day, int hour, int minute, int second, int isDst);
  // As above from the record's fields; 0 when its year is below 1900.
  TTime(const SystemTime& time, int isDst);
  // The file time converted to local calendar fields, then as above; 0 when it cannot be
  // converted.
  TTime(const FileTime& time, int isDst);

  static TTime Now();

  int32_t GetValue() const { return value_; }

  // strftime of the local time; empty when the time cannot be converted or the result does not
  // fit in 127 bytes.
  std::string Format(const char* format) const;

private:
  int32_t value_ = 0;
};
