#include "updater/update_manifest.hpp"

#include <array>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/record.hpp"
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
        std::size_t duplicate_at;     // offset once the byte after the key was looked at
        std::unique_ptr<Node> value;  // null when the input broke off after the key
    };
    std::vector<Member> members;
    std::vector<std::unique_ptr<Node>> items;

    // The value as the value readers see it: a container as an empty one.
    const json& leaf() const {
        static const json empty_object = json::object(), empty_array = json::array();
        if (kind == Kind::Object) return empty_object;
        if (kind == Kind::Array) return empty_array;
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
        open_.back()->members.push_back({std::move(k), peeked_after(consumed_), nullptr});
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
    // The offset once the next non-blank byte after `i` has been looked at.
    std::size_t peeked_after(std::size_t i) const {
        i = skip_space(text_, i);
        return i < text_.size() ? i + 1 : i;
    }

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

// Records read from the tree in document order, their errors placed where
// the reader stood when it found them. Reaching a value the parser never
// finished means the syntax error comes first.
struct TreeSource {
    using Value = Node;

    static const json& leaf(const Node& n) { return n.leaf(); }
    static const std::vector<Node::Member>& members(const Node& n) { return n.members; }
    static const std::string& key(const Node::Member& m) { return m.key; }
    static const Node& value(const Node::Member& m) {
        if (!m.value) throw SyntaxReached{};
        return *m.value;
    }
    static std::size_t size(const Node& n) { return n.items.size(); }
    static const Node& item(const Node& n, std::size_t i) { return *n.items[i]; }
    // Closed, for an object or array. This is also what is asked of the value
    // of a key the records do not know: anything goes, but it must be whole.
    static void whole(const Node& n) {
        if (n.kind == Node::Kind::Object || n.kind == Node::Kind::Array) closed_at(n);
    }

    [[noreturn]] static void fail_value(const Node& n, std::string text) { throw DecodeError{std::move(text), n.end}; }
    [[noreturn]] static void fail_member(const Node::Member& m, std::string text) {
        throw DecodeError{std::move(text), m.duplicate_at};
    }
    [[noreturn]] static void fail_whole(const Node& n, std::string text) {
        throw DecodeError{std::move(text), closed_at(n)};
    }
    [[noreturn]] static void fail_surplus(const Node& n, std::size_t count) {
        throw DecodeError{"trailing characters", n.items[count]->start + 1};
    }

private:
    static std::size_t closed_at(const Node& n) {
        if (!n.close) throw SyntaxReached{};
        return *n.close;
    }
};

using PlatformField = RecordField<RemotePlatformInfo, Node>;
constexpr std::array<PlatformField, 2> kPlatformFields{{
    {"url", true, [](const Node& v, RemotePlatformInfo& p) { return read_text(v.leaf(), p.url); }},
    {"signature", false,
     [](const Node& v, RemotePlatformInfo& p) { return read_optional_text(v.leaf(), p.signature); }},
}};

// Platforms by name; a name given twice keeps its last value.
MaybeError read_platforms(const Node& n, std::optional<std::map<std::string, RemotePlatformInfo>>& out) {
    out.reset();
    if (n.leaf().is_null()) return std::nullopt;
    if (n.kind != Node::Kind::Object) return invalid_type(n.leaf(), "a map");
    auto& platforms = out.emplace();
    for (const auto& member : n.members) {
        RemotePlatformInfo platform;
        read_record<TreeSource>(TreeSource::value(member), "struct RemotePlatformInfo", kPlatformFields, platform);
        platforms.insert_or_assign(member.key, std::move(platform));
    }
    TreeSource::whole(n);
    return std::nullopt;
}

using ManifestField = RecordField<RemoteLatestManifest, Node>;
constexpr std::array<ManifestField, 5> kManifestFields{{
    {"version", true, [](const Node& v, RemoteLatestManifest& m) { return read_text(v.leaf(), m.version); }},
    {"notes", false, [](const Node& v, RemoteLatestManifest& m) { return read_optional_text(v.leaf(), m.notes); }},
    {"pub_date", false,
     [](const Node& v, RemoteLatestManifest& m) { return read_optional_text(v.leaf(), m.pub_date); }},
    {"platforms", false, [](const Node& v, RemoteLatestManifest& m) { return read_platforms(v, m.platforms); }},
    {"url", false, [](const Node& v, RemoteLatestManifest& m) { return read_optional_text(v.leaf(), m.url); }},
}};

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
        RemoteLatestManifest manifest;
        read_record<TreeSource>(*builder.root(), "struct RemoteLatestManifest", kManifestFields, manifest);
        if (!parsed) throw SyntaxReached{};
        return manifest;
    } catch (const DecodeError& e) {
        return reader_text(body, e.message, e.offset);
    } catch (const SyntaxReached&) {
        return reader_text(body, builder.error(), builder.error_at());
    }
}

}  // namespace borvane
