/*
 * Checks TimeUtils formatting at a fixed instant: ISO 8601 with a millisecond fraction, the
 * compact dataset name, and strftime-style patterns. ScopedTimeZone swaps the TZ environment
 * variable so the same table runs under UTC and under a non-zero offset, proving both formats come
 * out in UTC whatever the local zone. A last test brackets CurrentTime between two wall-clock
 * reads.
 */
#include <dorvan/utility/TimeUtils.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace TimeUtils = Veltra::BAM::TimeUtils;

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t k20240131_123456 = 1706704496;  // 2024-01-31 12:34:56 UTC

// Whole seconds plus a nanosecond remainder; At(k, 5000000) is 5 ms past the second k.
TimeUtils::TimePoint At(int64_t seconds, int64_t extraNanos) {
    return TimeUtils::TimePoint{std::chrono::nanoseconds{seconds * kSecond + extraNanos}};
}

// Switches the process time zone away from UTC for the lifetime of the object.
class ScopedTimeZone {
  public:
    // An existing TZ is saved so the destructor can put it back; tzset makes the C time functions
    // pick up the new value.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    // A TZ that was unset before is unset again rather than left as an empty value, and tzset
    // reloads the restored zone.
    ~ScopedTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(BAM_TimeUtils, formats_iso8601_and_dataset_names_in_utc) {
    struct Case {
        int64_t seconds;
        int64_t extraNanos;
        std::string iso;
        std::string dataset;
    };
    // Milliseconds print as three zero-padded digits in ISO form but unpadded in the dataset name:
    // 5 ms gives .005 and 1234565, 50 ms gives .050 and 12345650. Zero milliseconds, including 0.5
    // ms truncated to 0, drop the fraction from both.
    const Case cases[] = {
        {k20240131_123456, 5000000, "2024-01-31T12:34:56.005Z", "240131_1234565"},
        {k20240131_123456, 50000000, "2024-01-31T12:34:56.050Z", "240131_12345650"},
        {k20240131_123456, 123000000, "2024-01-31T12:34:56.123Z", "240131_123456123"},
        {k20240131_123456, 500000, "2024-01-31T12:34:56Z", "240131_123456"},
        {k20240131_123456, 0, "2024-01-31T12:34:56Z", "240131_123456"},
        {k20240131_123456, 1000000, "2024-01-31T12:34:56.001Z", "240131_1234561"},
        // milliseconds are truncated, never rounded into the next second
        {946684799, 999900000, "1999-12-31T23:59:59.999Z", "991231_235959999"},
        {0, 0, "1970-01-01T00:00:00Z", "700101_000000"},
    };
    // gmtime must ignore the local zone: run the table once in an odd offset too.
    for (const char* tz : {"UTC0", "XST-5:30"}) {
        const ScopedTimeZone zone{tz};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string{tz} + " " + c.iso);
            const auto tp = At(c.seconds, c.extraNanos);
            EXPECT_EQ(c.iso, TimeUtils::ToIso8601(tp));
            EXPECT_EQ(c.dataset, TimeUtils::ToDataSetFormat(tp));
        }
    }
}

TEST(BAM_TimeUtils, format_time_applies_the_given_pattern) {
    EXPECT_EQ("2024-01-31 12:34:56 Wednesday",
              TimeUtils::FormatTime(k20240131_123456, "%Y-%m-%d %H:%M:%S %A"));
    // An empty pattern gives an empty string.
    EXPECT_EQ("", TimeUtils::FormatTime(k20240131_123456, ""));
}

TEST(BAM_TimeUtils, current_time_reads_the_wall_clock) {
    const std::time_t before = std::time(nullptr);
    const auto now = TimeUtils::CurrentTime();
    const std::time_t after = std::time(nullptr);
    // Integer division truncates to whole seconds, so before <= seconds <= after holds even just
    // before a second boundary.
    const int64_t seconds = now.time_since_epoch().count() / kSecond;
    EXPECT_LE(before, seconds);
    EXPECT_GE(after, seconds);
}
