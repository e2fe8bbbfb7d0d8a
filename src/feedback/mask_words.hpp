// What a name says about the value it holds, in any spelling: a name is
// split into words at case humps, dashes, dots and underscores, so that
// "SecretAccessKey", "secret-access-key" and "SECRET_ACCESS_KEY" are one
// name. The credential words are mask_rules.hpp's kCredentialWords.
#pragma once

#include <cstddef>
#include <string_view>

namespace borvane {

enum class NameKind {
    None,
    Credential,     // ends in a credential word, or an environment name ending in _KEY
    Authorization,  // an Authorization header: its scheme word stays
    Cookie,         // a Cookie header: its attributes stay
    Pair,           // "auth": base64 of user:password, as docker and npm keep it
};

// The kind of a name, or of two words read as one ("API key"). Tokenizer
// entries such as eos_token are no credentials.
NameKind name_kind(std::string_view word, std::string_view second_word = {});

// Whether two words ("eos token") name a tokenizer entry.
bool names_vocabulary(std::string_view first, std::string_view second);

// Whether a word can be the last word of a name of any kind: a cheap look
// at its end before the name is read.
bool may_end_a_name(std::string_view word);

// A value shaped like a secret rather than a word of a sentence: letters
// with digits, or a password's symbols ("Lab-Wifi-9x", "p@ss"; not
// "manager" or "count:").
bool looks_secret(std::string_view value);

// Whether `value` is base64 of "user:password".
bool is_encoded_pair(std::string_view value);

}  // namespace borvane
