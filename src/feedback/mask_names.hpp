// Values after names that hold a credential (mask_words.hpp: a name ending
// in a credential word in any spelling, also two words such as "API key", an
// environment name ending in _KEY), or after 密码, 口令, 令牌, 密钥; written
// with '=', ':' or '：' (also as a quoted JSON key, its quotes escaped or
// not), as the next word after such an option ("--token value"), or after
// such a bare word when the word looks like a secret ("password Lab-9x").
// Tokenizer entries such as eos_token are no secrets, nor is a number with
// its unit ("pass: 12.3 ms"). An Authorization header keeps its scheme word,
// a Cookie header its attributes; under "auth" only base64 of
// "user:password" goes.
#pragma once

#include <string_view>

#include "feedback/mask_spans.hpp"

namespace borvane {

void add_named_value_spans(std::string_view line, MaskSpans& spans);

// Whether a record's string `value` under `key` is such a credential, so
// that it goes whole: the key names one (or an Authorization or Cookie
// header), or it is "auth" over base64 of "user:password".
bool names_a_credential(std::string_view key, std::string_view value);

}  // namespace borvane
