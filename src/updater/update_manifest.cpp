#include "updater/update_manifest.hpp"

#include <array>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/args.hpp"
#include "util/json_depth.hpp"

namespace borvane {

namespace {

using nlohmann::json;

// The reader works in two passes: nlohmann's parser builds a small tree that
// remembers where each value stood, then the records are decoded from it in
// document order. Positions are byte counts of input consumed by the parser
// when it reported the value, which is what the error texts show.
struct Node {
    enum class Kind { Scalar, String, Object, Array } kind = Kind::Scalar;
    json value;                        // scalars and strings
    std::size_t start = 0;             // offset of the value's first byte
    std::size_t end = 0;               // consumed count once the value (or its opening bracket) was read
    std::optional<std::size_t> close;  // consumed count after the closing bracket
    struct Member {
        std::string key;
        std::size_t key_end;
        std::unique_ptr<Node> value;  // null when the input broke off after the key
    };
    std::vector<Member> members;
    std::vector<std::unique_ptr<Node>> items;

    json describe_as() const {
        if (kind == Kind::Object) return json::object();
        if (kind == Kind::Array) return json::array();
        return value;
    }
};

// A character iterator that counts how far the parser has read.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    std::size_t* consumed = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        ++*consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
    while (i < text.size() && is_json_space(text[i])) ++i;
    return i;
}

class TreeBuilder {
public:
    TreeBuilder(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

    bool null() { return scalar(Node::Kind::Scalar, nullptr); }
    bool boolean(bool v) { return scalar(Node::Kind::Scalar, v); }
    bool number_integer(json::number_integer_t v) { return scalar(Node::Kind::Scalar, v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(Node::Kind::Scalar, v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return scalar(Node::Kind::Scalar, v); }
    bool string(json::string_t& v) { return scalar(Node::Kind::String, std::move(v)); }
    bool binary(json::binary_t&) { return true; }

    bool start_object(std::size_t) { return open(Node::Kind::Object); }
    bool start_array(std::size_t) { return open(Node::Kind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& k) {
        open_.back()->members.push_back({std::move(k), consumed_, nullptr});
        last_end_ = consumed_;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: <message>"
        std::string what = ex.what();
        auto colon = what.find(": ");
        error_ = colon == std::string::npos ? what : what.substr(colon + 2);
        error_at_ = position;
        return false;
    }

    const Node* root() const { return root_.get(); }
    const std::string& error() const { return error_; }
    std::size_t error_at() const { return error_at_; }

private:
    // Where the value just reported began: after the previous token, white
    // space and at most one ':' or ',' separator.
    std::size_t value_start() const {
        std::size_t i = skip_space(text_, last_end_);
        if (i < text_.size() && (text_[i] == ':' || text_[i] == ',')) i = skip_space(text_, i + 1);
        return i;
    }

    Node* attach(std::unique_ptr<Node> node) {
        node->start = value_start();
        node->end = consumed_;
        last_end_ = consumed_;
        Node* raw = node.get();
        if (open_.empty()) {
            root_ = std::move(node);
        } else if (open_.back()->kind == Node::Kind::Object) {
            open_.back()->members.back().value = std::move(node);
        } else {
            open_.back()->items.push_back(std::move(node));
        }
        return raw;
    }

    bool scalar(Node::Kind kind, json value) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->value = std::move(value);
        attach(std::move(node));
        return true;
    }

    bool open(Node::Kind kind) {
        // Deeper nesting is refused so that a hostile manifest cannot exhaust
        // the stack of the recursive walk below.
        if (open_.size() >= kMaxJsonDepth) {
            error_ = "recursion limit exceeded";
            error_at_ = consumed_;
            return false;
        }
        auto node = std::make_unique<Node>();
        node->kind = kind;
        open_.push_back(attach(std::move(node)));
        return true;
    }

    bool close() {
        open_.back()->close = consumed_;
        open_.pop_back();
        last_end_ = consumed_;
        return true;
    }

    std::string_view text_;
    const std::size_t& consumed_;
    std::size_t last_end_ = 0;
    std::unique_ptr<Node> root_;
    std::vector<Node*> open_;
    std::string error_;
    std::size_t error_at_ = 0;
};

// A record could not be decoded at this offset.
struct DecodeError {
    std::string message;
    std::size_t offset;
};
// The decoding walked into the part of the input the parser refused.
struct SyntaxReached {};

struct RecordShape {
    const char* name;                     // "struct RemoteLatestManifest"
    std::span<const char* const> fields;  // in declaration order
    std::span<const bool> required;
};

class Decoder {
public:
    explicit Decoder(std::string_view text) : text_(text) {}

    RemoteLatestManifest manifest(const Node& n) {
        static constexpr std::array<const char*, 5> fields{"version", "notes", "pub_date", "platforms", "url"};
        static constexpr std::array<bool, 5> required{true, false, false, false, false};
        RemoteLatestManifest m;
        record(n, {"struct RemoteLatestManifest", fields, required}, [&](std::size_t i, const Node& v) {
            switch (i) {
                case 0:
                    m.version = text(v);
                    break;
                case 1:
                    m.notes = optional_text(v);
                    break;
                case 2:
                    m.pub_date = optional_text(v);
                    break;
                case 3:
                    m.platforms = platforms(v);
                    break;
                default:
                    m.url = optional_text(v);
                    break;
            }
        });
        return m;
    }

private:
    [[noreturn]] static void fail(std::string message, std::size_t offset) {
        throw DecodeError{std::move(message), offset};
    }

    static const Node& need(const std::unique_ptr<Node>& n) {
        if (!n) throw SyntaxReached{};
        return *n;
    }

    static std::size_t closed_at(const Node& n) {
        if (!n.close) throw SyntaxReached{};
        return *n.close;
    }

    // The offset once the next non-blank byte after `i` has been looked at.
    std::size_t peeked_after(std::size_t i) const {
        i = skip_space(text_, i);
        return i < text_.size() ? i + 1 : i;
    }

    static std::string text(const Node& n) {
        if (n.kind != Node::Kind::String) fail(invalid_type(n.describe_as(), "a string"), n.end);
        return n.value.get<std::string>();
    }

    static std::optional<std::string> optional_text(const Node& n) {
        if (n.kind == Node::Kind::Scalar && n.value.is_null()) return std::nullopt;
        return text(n);
    }

    RemotePlatformInfo platform(const Node& n) {
        static constexpr std::array<const char*, 2> fields{"url", "signature"};
        static constexpr std::array<bool, 2> required{true, false};
        RemotePlatformInfo p;
        record(n, {"struct RemotePlatformInfo", fields, required}, [&](std::size_t i, const Node& v) {
            if (i == 0) p.url = text(v);
            else p.signature = optional_text(v);
        });
        return p;
    }

    std::optional<std::map<std::string, RemotePlatformInfo>> platforms(const Node& n) {
        if (n.kind == Node::Kind::Scalar && n.value.is_null()) return std::nullopt;
        if (n.kind != Node::Kind::Object) fail(invalid_type(n.describe_as(), "a map"), n.end);
        std::map<std::string, RemotePlatformInfo> out;
        for (const auto& member : n.members) out.insert_or_assign(member.key, platform(need(member.value)));
        closed_at(n);
        return out;
    }

    // A value of a key the records do not know: anything goes, but it must be whole.
    static void skip(const std::unique_ptr<Node>& n) {
        const Node& v = need(n);
        if (v.kind == Node::Kind::Object || v.kind == Node::Kind::Array) closed_at(v);
    }

    template <typename Take>
    void record(const Node& n, const RecordShape& shape, Take take) {
        const std::size_t count = shape.fields.size();
        if (n.kind == Node::Kind::Object) {
            std::vector<bool> seen(count, false);
            for (const auto& member : n.members) {
                std::size_t i = 0;
                while (i < count && member.key != shape.fields[i]) ++i;
                if (i == count) {
                    skip(member.value);
                    continue;
                }
                if (seen[i]) fail(fmt::format("duplicate field `{}`", shape.fields[i]), peeked_after(member.key_end));
                seen[i] = true;
                take(i, need(member.value));
            }
            const std::size_t end = closed_at(n);
            for (std::size_t i = 0; i < count; ++i) {
                if (shape.required[i] && !seen[i]) fail(fmt::format("missing field `{}`", shape.fields[i]), end);
            }
        } else if (n.kind == Node::Kind::Array) {
            for (std::size_t i = 0; i < count; ++i) {
                if (i >= n.items.size()) {
                    fail(fmt::format("invalid length {}, expected {} with {} elements", i, shape.name, count),
                         closed_at(n));
                }
                take(i, *n.items[i]);
            }
            if (n.items.size() > count) fail("trailing characters", n.items[count]->start + 1);
            closed_at(n);
        } else {
            fail(invalid_type(n.describe_as(), shape.name), n.end);
        }
    }

    std::string_view text_;
};

std::string reader_text(std::string_view text, const std::string& message, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("Failed to read JSON: {} at line {} column {}", message, line, offset - line_start);
}

}  // namespace

std::variant<RemoteLatestManifest, std::string> read_update_manifest(std::string_view body) {
    std::size_t consumed = 0;
    CountingIterator first{body.data(), &consumed};
    CountingIterator last{body.data() + body.size(), &consumed};
    TreeBuilder builder(body, consumed);
    const bool parsed = json::sax_parse(first, last, &builder);
    try {
        if (!builder.root()) throw SyntaxReached{};
        RemoteLatestManifest manifest = Decoder(body).manifest(*builder.root());
        if (!parsed) throw SyntaxReached{};
        return manifest;
    } catch (const DecodeError& e) {
        return reader_text(body, e.message, e.offset);
    } catch (const SyntaxReached&) {
        return reader_text(body, builder.error(), builder.error_at());
    }
}

}  // namespace borvane
