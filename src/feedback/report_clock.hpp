// Dates and the identifier of one issue report, all in UTC.
#pragma once

#include <chrono>
#include <string>

namespace borvane {

using ReportTime = std::chrono::sys_time<std::chrono::nanoseconds>;

ReportTime report_clock_now();

// "%Y-%m-%d", the folder of the report's objects.
std::string report_date_folder(ReportTime reading);

// "report_" + "%Y%m%d_%H%M%S" of `reading` + "_" + four lower-case hex digits:
// the whole milliseconds of `now` since 1970 modulo 65536, or 1234 when `now`
// lies before 1970.
std::string make_report_id(ReportTime reading, ReportTime now);

// RFC 3339 with +00:00; the fraction only when it is not zero, as 3, 6 or 9
// digits, the fewest that hold it exactly.
std::string report_created_at(ReportTime reading);

// "%a, %d %b %Y %H:%M:%S GMT" with English names, whatever the locale.
std::string http_date(ReportTime reading);

}  // namespace borvane
