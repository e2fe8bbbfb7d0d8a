// The terminal text of an issue report with secret-looking values masked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

// After the first of "AK_ID", "ACCESS_KEY", "SECRET", "TOKEN", "PASSWORD",
// "PASSWD" (ASCII letters compared without case), everything behind the next
// '=' becomes "******"; the words are applied in that order, each to the line
// the previous one left.
std::string mask_log_line(std::string_view line);

// The log body: every line masked and ended by a line feed. CR LF breaks
// become LF; a final line feed opens no empty line; an empty text gives an
// empty body. Without a log the text "无控制台输出" stands in.
std::string mask_terminal_log(const std::optional<std::string>& terminal_logs);

}  // namespace borvane
