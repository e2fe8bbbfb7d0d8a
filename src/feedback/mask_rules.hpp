// The credential shapes an issue report masks wherever they stand, one row a
// shape: adding a shape is adding a row (and its examples to the tests).
// What a row cannot say (names whose ending makes them credentials, a private
// key or a .netrc entry that goes on over lines) is code beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace borvane {

struct MaskRule {
    std::string_view id;
    std::string_view family;  // one line: which credential this is
    // RE2 syntax, matched on the line's bytes (Latin-1), case-sensitive
    // unless the pattern says (?i). What the match holds besides the secret
    // stays readable: "password=", "xoxb-". A pattern that starts with its
    // keyword can be tried where the keyword stands (from_keyword), so a
    // line full of other rows' keywords costs this row next to nothing.
    std::string pattern;
    // What must stand right before the match, as an RE2 class of one byte
    // ("[^A-Za-z0-9_-]": not inside a word), tested outside the pattern so
    // that the pattern can start with its keyword. The start of the line,
    // and a colour code ("\x1b[1m") before the match, count as a line feed.
    // Empty: anything.
    std::string_view after;
    // Every match begins with one of the keywords, and a try that fails ends
    // soon after it (a token's prefix and its body): the row is tried only
    // where its keywords stand, not run over the whole line.
    bool from_keyword = false;
    // The capture group of the secret. A value written in several ways
    // (quoted or bare) is several groups: the first from this one on that
    // took part is the secret.
    int secret = 1;
    // At least one of these occurs in the line (ASCII letters compared
    // without case) or the pattern is not run at all. None: always run.
    // Every match holds one of them.
    std::vector<std::string_view> keywords;
    // Shannon entropy in bits per byte the secret must reach.
    double min_entropy = 0;
    // A secret that matches this RE2 pattern as a whole is none: stop words
    // ("true|none") or shapes that are no credential ("no digit").
    std::string stop;
    // The row steps back where another row found a secret in the same place,
    // so that a token of a known shape keeps that row's readable prefix.
    bool yields = false;
};

// What stands before a token of a known shape: nothing of a word. Rows with
// this edge are tokens whose prefix says what they are; one cut by the
// program's line wrap is found across the two lines.
inline constexpr std::string_view kWordEdge = "[^A-Za-z0-9_-]";

// The words a credential's name ends with, one list for the log, the records
// and the table. A name is compared without case and without the dashes,
// dots and underscores between its words, so that SecretAccessKey,
// secret-access-key, secret.access.key, SECRET_ACCESS_KEY and secretkey end
// in one of them; its words, split at case humps and those marks, tell a
// tokenizer's eosToken or a name ending in auth (mask_words.hpp).
inline constexpr std::string_view kCredentialWords[] = {"token",       "secret",     "secret_key", "password",
                                                        "passwd",      "passphrase", "api_key",    "access_key",
                                                        "private_key", "auth_key",   "psk"};

// The words above as an RE2 alternation: letters without case, each '_'
// standing for an optional dash, dot or underscore ("api[_.-]?key").
std::string credential_words_pattern();

// The table, built once.
const std::vector<MaskRule>& mask_rules();

}  // namespace borvane
