/*
 * Checks how TTime turns local calendar fields, SystemTime and FileTime values into 32-bit seconds
 * since 1970, and how it formats them. Tests that depend on the zone call Use first, and the
 * fixture restores TZ afterwards because it belongs to the whole process. Input that cannot be
 * represented gives 0, which is also the value of the epoch itself.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets the local time zone for one test (POSIX zone strings, no zone database needed) and puts
// the previous one back afterwards.
class TimeZoneTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Copied into a string because a later setenv may invalidate the pointer. An unset variable
    // leaves saved_ empty, so TearDown can tell it from one set to an empty string.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library read the changed TZ before the next conversion.
    tzset();
  }

private:
  std::optional<std::string> saved_;
};

// 2006-04-01 12:34:56 UTC.
constexpr int32_t kSample = 1143894896;
// The same instant as a file time (100 ns since 1601), plus 0.765 s.
constexpr uint64_t kSampleFileTime = 127883684960000000ull + 7650000ull;

TEST_F(TimeZoneTest, FieldsAreLocalTime) {
  Use("UTC0");
  // The last argument is the summer time flag: 0 for off, 1 for on, -1 to let the library decide.
  EXPECT_EQ(TTime(2006, 4, 1, 12, 34, 56, 0).GetValue(), kSample);
  Use("JST-9");
  // POSIX zone strings count westward, so JST-9 is nine hours ahead of UTC: 21:34:56 there is
  // 12:34:56 UTC.
  EXPECT_EQ(TTime(2006, 4, 1, 21, 34, 56, -1).GetValue(), kSample);
  // Summer time in a zone that has it: the library decides, or is told.
  Use("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(TTime(2006, 7, 1, 12, 0, 0, -1).GetValue(), TTime(2006, 7, 1, 12, 0, 0, 1).GetValue());
  EXPECT_EQ(TTime(2006, 1, 1, 12, 0, 0, -1).GetValue(), TTime(2006, 1, 1, 12, 0, 0, 0).GetValue());
}

TEST_F(TimeZoneTest, SystemTimeBelow1900IsNoTime) {
  Use("UTC0");
  SystemTime fields;
  fields.wYear = 2006;
  fields.wMonth = 4;
  fields.wDay = 1;
  fields.wHour = 12;
  fields.wMinute = 34;
  fields.wSecond = 56;
  // Milliseconds are dropped, not rounded: 999 does not push the result to the next second.
  fields.wMilliseconds = 999;
  EXPECT_EQ(TTime(fields, 0).GetValue(), kSample);
  fields.wYear = 1899;
  EXPECT_EQ(TTime(fields, 0).GetValue(), 0);
  fields.wYear = 1902;  // before 1970, still within 32 bits
  fields.wMonth = 1;
  fields.wDay = 1;
  fields.wHour = fields.wMinute = fields.wSecond = 0;
  EXPECT_EQ(TTime(fields, 0).GetValue(), -2145916800);
}

TEST_F(TimeZoneTest, TimesOutside32BitsAreNoTime) {
  Use("UTC0");
  EXPECT_EQ(TTime(2040, 1, 1, 0, 0, 0, 0).GetValue(), 0);
  EXPECT_EQ(TTime(1900, 1, 1, 0, 0, 0, 0).GetValue(), 0);
  // The largest signed 32-bit value is still accepted; 2040 lies above the range and 1900 below
  // it.
  EXPECT_EQ(TTime(2038, 1, 19, 3, 14, 7, 0).GetValue(), 0x7FFFFFFF);
}

TEST_F(TimeZoneTest, FileTimeIsTheSameInstantInAnyZone) {
  for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "NPT-5:45"}) {
    Use(zone);
    EXPECT_EQ(TTime(FileTime{kSampleFileTime}, -1).GetValue(), kSample) << zone;
  }
  Use("UTC0");
  // The first number is 1970 counted in 100 ns units since 1601; ten million units more make one
  // second.
  EXPECT_EQ(TTime(FileTime{116444736000000000ull + 10000000ull}, -1).GetValue(), 1);
  EXPECT_EQ(TTime(FileTime{0x8000000000000000ull}, -1).GetValue(), 0);    // out of range
  EXPECT_EQ(TTime(FileTime{138534624000000000ull}, -1).GetValue(), 0);    // 2040
  EXPECT_EQ(TTime(FileTime{0}, -1).GetValue(), 0);                        // 1601
}

TEST_F(TimeZoneTest, FormatUsesLocalTime) {
  Use("JST-9");
  EXPECT_EQ(TTime(kSample).Format("%Y  %m  %d  %H %M"), "2006  04  01  21 34");
  Use("UTC0");
  EXPECT_EQ(TTime(0).Format("%Y"), "1970");
  Use("EST5");
  // At the epoch it is still 19:00 on 31 December 1969 five hours west of UTC.
  EXPECT_EQ(TTime(0).Format("%Y"), "1969");
}

TEST(Time, FormatGivesAtMost127Bytes) {
  TTime time(kSample);
  // The text has no conversions, so the output is as long as the format. 127 bytes fit; 128 give
  // an empty string, not a shortened one.
  std::string fits(127, 'x');
  EXPECT_EQ(time.Format(fits.c_str()), fits);
  std::string tooLong(128, 'x');
  EXPECT_EQ(time.Format(tooLong.c_str()), "");
  EXPECT_EQ(time.Format(""), "");
}

TEST(Time, NowIsTheCalendarTime) {
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  int64_t now = TTime::Now().GetValue();
  int64_t after = static_cast<int64_t>(std::time(nullptr));
  // Bracketing the call between two clock readings keeps the test right even if a second passes in
  // between.
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_EQ(TTime().GetValue(), 0);
}

}  // namespace
