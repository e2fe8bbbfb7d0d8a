// The terminal text of an issue report with secret-looking values masked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

// After the first of "AK_ID", "ACCESS_KEY", "SECRET", "TOKEN", "PASSWORD",
// "PASSWD" (ASCII letters compared without case), everything behind the next
// '=' becomes "******"; the words are applied in that order, each to the line
// the previous one left. Then the values of these become "******" too, the
// text around them left as it is:
// - the password of "scheme://user:password@host";
// - a value after a name ending in token, secret, secret_key, password,
//   passwd, api_key, apikey, access_key or private_key ('-' counting as '_',
//   letters without case), or named 密码, 口令, 令牌 or 密钥, written with
//   '=', ':' or '：' (also as a quoted JSON key), or after such an option
//   ("--token value"); tokenizer entries such as eos_token are no secrets;
// - the credential of an Authorization header (its scheme word stays);
// - tokens of the well-known shapes hf_, ghp_/gho_/ghu_/ghs_/ghr_,
//   github_pat_, glpat-, sk- and AKIA/ASIA key ids (the prefix stays).
std::string mask_log_line(std::string_view line);

// The passwords of addresses and the tokens of well-known shapes in a text
// (the first and last kinds above), for values other than log lines.
std::string mask_credentials_in_text(std::string_view text);

// The log body: every line masked and ended by a line feed. CR LF breaks
// become LF; a final line feed opens no empty line; an empty text gives an
// empty body. Without a log the text "无控制台输出" stands in.
std::string mask_terminal_log(const std::optional<std::string>& terminal_logs);

}  // namespace borvane
