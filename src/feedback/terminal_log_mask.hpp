// Secret-looking values masked out of everything an issue report carries:
// the terminal text and every string of the diagnosis records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace borvane {

// One line on its own. After the first of "AK_ID", "ACCESS_KEY", "SECRET",
// "TOKEN", "PASSWORD", "PASSWD" (ASCII letters compared without case),
// everything behind the next '=' becomes "******"; the words are applied in
// that order, each to the line the previous one left. Then the values of
// these become "******" too, the text around them left as it is:
// - in an address: the password of "user:password@", a user that looks like
//   a token ("https://TOKEN@host"), the values of secret query parameters
//   (sig, signature, key and credential names) and the path of a webhook
//   behind its "hooks"/"webhook(s)" segment or on a "hooks." host;
// - a value after a credential name: one ending in token, secret,
//   secret_key, password, passwd, passphrase, api_key, apikey, access_key or
//   private_key ('-' counting as '_', letters without case, also two words
//   such as "API key"), an environment name ending in _KEY, or 密码, 口令,
//   令牌, 密钥; written with '=', ':' or '：' (also as a quoted JSON key), or
//   after such an option ("--token value"); tokenizer entries such as
//   eos_token are no secrets;
// - the credential of an Authorization header or a bare "Bearer" (the scheme
//   word stays), the cookie values of Cookie and Set-Cookie;
// - passwords given to commands: mysql -pX, curl -u user:X, sshpass -p X,
//   docker/podman login -p X;
// - .netrc "password X" and the password field of a .pgpass line;
// - tokens of the well-known shapes hf_, ghp_/gho_/ghu_/ghs_/ghr_,
//   github_pat_, glpat-, sk-, AKIA/ASIA key ids and JWTs (eyJ…) (the
//   prefix stays);
// - the rest of the line after the header of a private key.
std::string mask_log_line(std::string_view line);

// A text of any number of lines, each masked as above, the line breaks kept
// as they are. Here a private key is masked on every line up to its END
// line, and a .netrc entry over several lines ("machine h", "  password x")
// is one entry.
std::string mask_secrets_in_text(std::string_view text);

// Every string of a JSON value masked as a text; a string held under a
// credential name ("password", "HF_TOKEN", …) becomes "******" as a whole.
nlohmann::json mask_secrets_in_json(nlohmann::json value);

// The log body: every line masked and ended by a line feed. CR LF breaks
// become LF; a final line feed opens no empty line; an empty text gives an
// empty body. Without a log the text "无控制台输出" stands in.
std::string mask_terminal_log(const std::optional<std::string>& terminal_logs);

}  // namespace borvane
