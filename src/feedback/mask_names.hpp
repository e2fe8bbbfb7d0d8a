// Values after names that hold a credential: a name ending in token, secret,
// secret_key, password, passwd, passphrase, api_key, apikey, access_key or
// private_key ('-' counting as '_', letters without case, also two words such
// as "API key"), an environment name ending in _KEY, or 密码, 口令, 令牌,
// 密钥; written with '=', ':' or '：' (also as a quoted JSON key, its quotes
// escaped or not), or after such an option ("--token value"). Tokenizer
// entries such as eos_token are no secrets. An Authorization header keeps its
// scheme word, a Cookie header its attributes.
#pragma once

#include <string_view>

#include "feedback/mask_spans.hpp"

namespace borvane {

void add_named_value_spans(std::string_view line, MaskSpans& spans);

// Whether a record's key is such a name (or an Authorization or Cookie
// header), so that the string under it goes whole.
bool names_a_credential(std::string_view key);

}  // namespace borvane
