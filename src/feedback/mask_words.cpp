#include "feedback/mask_words.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "feedback/mask_rules.hpp"
#include "feedback/mask_text.hpp"
#include "util/base64.hpp"

namespace borvane {

namespace {

using namespace mask_text;

// Tokenizer settings named like tokens hold vocabulary entries ("</s>"), not
// credentials.
constexpr std::array<std::string_view, 7> kVocabularyTokens{"bos_token", "eos_token", "pad_token", "unk_token",
                                                            "sep_token", "cls_token", "mask_token"};

// The end of a name as it is compared: its words in lower case joined by
// '_', and the same without the '_'. Only the end counts, so a name of any
// length costs the same; read into fixed buffers, since a line of many
// names must not allocate for each.
class Name {
public:
    Name(std::string_view first, std::string_view second) {
        // Read backwards from the end: the second word, a boundary, the first.
        add_word(second);
        if (!second.empty()) boundary();
        add_word(first);
        while (size_ > 0 && words_[kRoom - size_] == '_') --size_;
        for (std::size_t i = kRoom; i > kRoom - size_; --i)
            if (words_[i - 1] != '_') squeezed_[kRoom - ++squeezed_size_] = words_[i - 1];
    }

    // The name ends in these letters, separators not counted ("secret_key"
    // matches "SecretKey", "secret-key" and "mysecretkey").
    bool ends_with(std::string_view word) const {
        std::string_view tail = squeezed();
        std::size_t n = 0;
        for (auto it = word.rbegin(); it != word.rend(); ++it) {
            if (*it == '_') continue;
            if (n >= tail.size() || tail[tail.size() - 1 - n] != *it) return false;
            ++n;
        }
        return true;
    }
    // The name's last words are these ("eos_token" in "tokenizer.eosToken").
    bool last_words_are(std::string_view words) const {
        const std::string_view all = this->words();
        return all.size() >= words.size() && all.substr(all.size() - words.size()) == words &&
               (all.size() == words.size() || all[all.size() - words.size() - 1] == '_');
    }

private:
    static constexpr std::size_t kRoom = 48;

    std::string_view words() const { return {words_.data() + kRoom - size_, size_}; }
    std::string_view squeezed() const { return {squeezed_.data() + kRoom - squeezed_size_, squeezed_size_}; }

    void put(char c) {
        if (size_ < kRoom) words_[kRoom - ++size_] = c;
    }
    void boundary() {
        if (size_ > 0 && words_[kRoom - size_] != '_') put('_');
    }
    // One word of the text, split at its separators and case humps.
    void add_word(std::string_view w) {
        for (std::size_t i = w.size(); i > 0 && size_ < kRoom; --i) {
            const char c = w[i - 1];
            if (!is_alnum(c)) {
                boundary();
                continue;
            }
            put(ascii_lower(c));
            const bool upper = c >= 'A' && c <= 'Z';
            const char before = i >= 2 ? w[i - 2] : '\0';
            const char next = i < w.size() ? w[i] : '\0';
            // A hump: "aK" or "9K", and "PIK" before a lower-case letter ("APIKey").
            if (upper && ((before >= 'a' && before <= 'z') || is_digit(before) ||
                          (before >= 'A' && before <= 'Z' && next >= 'a' && next <= 'z')))
                boundary();
        }
    }

    std::array<char, kRoom> words_{}, squeezed_{};
    std::size_t size_ = 0, squeezed_size_ = 0;
};

bool is_vocabulary(const Name& name) {
    return std::any_of(kVocabularyTokens.begin(), kVocabularyTokens.end(),
                       [&](std::string_view v) { return name.last_words_are(v); });
}

// Environment names: WANDB_KEY, STRIPE_SECRET_KEY. Written in lower case
// ("primary_key", "cache_key") such a name is mostly a setting.
bool is_environment_key(std::string_view word) {
    return word.size() > 4 && word.substr(word.size() - 4) == "_KEY" &&
           std::all_of(word.begin(), word.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; });
}

}  // namespace

NameKind name_kind(std::string_view word, std::string_view second_word) {
    const Name name(word, second_word);
    if (name.ends_with("authorization")) return NameKind::Authorization;
    if (name.ends_with("cookie")) return NameKind::Cookie;
    if (name.last_words_are("auth")) return NameKind::Pair;
    if (is_vocabulary(name)) return NameKind::None;
    const bool credential = std::any_of(std::begin(kCredentialWords), std::end(kCredentialWords),
                                        [&](std::string_view w) { return name.ends_with(w); });
    return credential || (second_word.empty() && is_environment_key(word)) ? NameKind::Credential : NameKind::None;
}

bool names_vocabulary(std::string_view first, std::string_view second) { return is_vocabulary(Name(first, second)); }

bool may_end_a_name(std::string_view word) {
    // The last three letters of every credential word and of the other kinds'
    // names ("_key" of an environment name among them).
    static const std::vector<std::string> ends = [] {
        std::vector<std::string> out;
        auto add = [&](std::string_view w) {
            std::string end;
            for (auto it = w.rbegin(); it != w.rend() && end.size() < 3; ++it)
                if (*it != '_') end.insert(end.begin(), *it);
            if (std::find(out.begin(), out.end(), end) == out.end()) out.push_back(end);
        };
        for (std::string_view w : kCredentialWords) add(w);
        for (std::string_view w : {"authorization", "cookie", "auth", "key"}) add(w);
        return out;
    }();
    if (word.size() < 3) return false;
    const char end[] = {ascii_lower(word[word.size() - 3]), ascii_lower(word[word.size() - 2]),
                        ascii_lower(word.back())};
    return std::find(ends.begin(), ends.end(), std::string_view(end, 3)) != ends.end();
}

bool looks_secret(std::string_view v) {
    if (v.size() < 4) return false;
    const bool digit = std::any_of(v.begin(), v.end(), is_digit);
    const bool letter = std::any_of(v.begin(), v.end(), is_letter);
    const bool symbol = v.substr(0, v.size() - 1).find_first_of("!@#$%^&+~?") != npos;
    return letter && (digit || symbol);
}

bool is_encoded_pair(std::string_view value) {
    if (value.size() < 8 || value.size() > 4096) return false;
    std::string padded(value);
    while (padded.size() % 4 != 0) padded += '=';
    const auto text = decode_base64_strict(padded);
    if (!text) return false;
    const auto colon = text->find(':');
    return colon != std::string::npos && colon > 0 &&
           std::all_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

}  // namespace borvane
