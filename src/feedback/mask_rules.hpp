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
    // stays readable: "password=", "xoxb-".
    std::string pattern;
    // The capture group of the secret. A value written in several ways
    // (quoted or bare) is several groups: the first from this one on that
    // took part is the secret.
    int secret = 1;
    // At least one of these occurs in the line (ASCII letters compared
    // without case) or the pattern is not run at all. None: always run.
    std::vector<std::string_view> keywords;
    // Shannon entropy in bits per byte the secret must reach.
    double min_entropy = 0;
    // A secret that matches this RE2 pattern as a whole is none: stop words
    // ("true|none") or shapes that are no credential ("no digit").
    std::string_view stop;
    // The row steps back where another row found a secret in the same place,
    // so that a token of a known shape keeps that row's readable prefix.
    bool yields = false;
};

// The table, built once.
const std::vector<MaskRule>& mask_rules();

}  // namespace borvane
