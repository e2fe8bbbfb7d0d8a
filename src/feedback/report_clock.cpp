/*
 * Turns one nanosecond reading of the system clock into the report's UTC texts: its date folder,
 * its identifier, its creation time and the HTTP Date header. Each text goes through utc_fields,
 * which first drops the reading to its whole second.
 */
#include "feedback/report_clock.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace borvane {

namespace {

using namespace std::chrono;

// floor rounds toward the past, so even a reading before 1970 maps to the second that contains it.
std::tm utc_fields(ReportTime t) { return fmt::gmtime(system_clock::to_time_t(floor<seconds>(t))); }

}  // namespace

ReportTime report_clock_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string report_date_folder(ReportTime reading) { return fmt::format("{:%Y-%m-%d}", utc_fields(reading)); }

std::string make_report_id(ReportTime reading, ReportTime now) {
    unsigned number = 0x1234;
    if (now.time_since_epoch().count() >= 0) {
        auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count();
        // For example, 70,000 ms since 1970 gives 70000 − 65536 = 4464, written as "1170".
        number = static_cast<unsigned>(millis % 65536);
    }
    return fmt::format("report_{:%Y%m%d_%H%M%S}_{:04x}", utc_fields(reading), number);
}

std::string report_created_at(ReportTime reading) {
    auto nanos = (reading - floor<seconds>(reading)).count();
    std::string fraction;
    // The fewest digits that hold the fraction exactly: 500,000,000 ns gives ".500", 123,456,000
    // gives ".123456", and 1 gives ".000000001".
    if (nanos % 1'000'000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1'000);
    else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}{}+00:00", utc_fields(reading), fraction);
}

std::string http_date(ReportTime reading) {
    // fmt writes day and month names from the classic locale unless asked
    // otherwise, unlike strftime, which follows the process locale.
    return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", utc_fields(reading));
}

}  // namespace borvane
