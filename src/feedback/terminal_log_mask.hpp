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
// that order, each to the line the previous one left. Then every secret that
// a row of the rule table finds (mask_rules.hpp: tokens of known shapes,
// passwords given to commands, credentials in addresses) and every value
// under a credential's name (mask_names.hpp) becomes "******", the text
// around it left as it is; so does a private key between its BEGIN and END
// headers.
std::string mask_log_line(std::string_view line);

// A text of any number of lines, each masked as above, the line breaks kept
// as they are. Here a private key is masked on every line up to its END
// line (and, when its BEGIN line came before the text began, its body lines
// before the END line), a .netrc entry over several lines ("machine h",
// "  password x") is one entry, and a token of a known shape cut by a line
// break ("hf_IEVc" at a line's end, "wUbz…" at the next one's start) is
// masked on both lines.
std::string mask_secrets_in_text(std::string_view text);

// Every string of a JSON value masked as a text; a string held under a
// credential name ("password", "HF_TOKEN", "DB_PASS", …) becomes "******" as
// a whole.
nlohmann::json mask_secrets_in_json(nlohmann::json value);

// The contact the user typed, as typed where it is an e-mail address, a
// phone number or a WeChat or QQ id after its label ("wx: lab_bot");
// anything else in it (a pasted token, a note) is masked, the blanks and
// separators between the parts kept.
std::string mask_contact(std::string_view contact);

// The log body: every line masked and ended by a line feed. CR LF breaks
// become LF; a final line feed opens no empty line; an empty text gives an
// empty body. Without a log the text "无控制台输出" stands in.
std::string mask_terminal_log(const std::optional<std::string>& terminal_logs);

}  // namespace borvane
