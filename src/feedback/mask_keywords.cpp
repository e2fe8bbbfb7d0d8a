#include "feedback/mask_keywords.hpp"

#include <map>

namespace borvane {

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

KeywordFinder::KeywordFinder(const std::vector<std::string>& keywords) {
    // Bytes that occur in no keyword share class 0; a letter and its
    // capital share one class.
    for (const auto& k : keywords)
        for (unsigned char c : k)
            if (class_of_[c] == 0) class_of_[c] = static_cast<std::uint8_t>(classes_++);
    for (int c = 'A'; c <= 'Z'; ++c) class_of_[c] = class_of_[lower(static_cast<unsigned char>(c))];

    // The trie of the keywords, each node's outputs the keywords ending there.
    std::vector<std::map<std::uint32_t, std::uint32_t>> children(1);
    std::vector<std::vector<std::uint32_t>> ends(1);
    for (std::uint32_t k = 0; k < keywords.size(); ++k) {
        std::uint32_t node = 0;
        for (unsigned char c : keywords[k]) {
            const std::uint32_t cls = class_of_[c];
            auto [at, fresh] = children[node].emplace(cls, static_cast<std::uint32_t>(children.size()));
            if (fresh) {
                children.emplace_back();
                ends.emplace_back();
            }
            node = at->second;
        }
        ends[node].push_back(k);
        lengths_.push_back(keywords[k].size());
    }

    // Breadth first: each node's failure link is the longest proper suffix
    // of its text that is also in the trie; its moves are its children's,
    // else its failure's. Its outputs include its failure's.
    const std::size_t n = children.size();
    next_.assign(n * classes_, 0);
    std::vector<std::uint32_t> failure(n, 0), order{0};
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::uint32_t node = order[at];
        if (node != 0) ends[node].insert(ends[node].end(), ends[failure[node]].begin(), ends[failure[node]].end());
        for (std::uint32_t cls = 0; cls < classes_; ++cls) {
            const auto child = children[node].find(cls);
            if (child == children[node].end()) {
                next_[node * classes_ + cls] = node == 0 ? 0 : next_[failure[node] * classes_ + cls];
                continue;
            }
            failure[child->second] = node == 0 ? 0 : next_[failure[node] * classes_ + cls];
            next_[node * classes_ + cls] = child->second;
            order.push_back(child->second);
        }
    }
    for (std::size_t node = 0; node < n; ++node) {
        first_output_.push_back(static_cast<std::uint32_t>(outputs_.size()));
        outputs_.insert(outputs_.end(), ends[node].begin(), ends[node].end());
    }
    first_output_.push_back(static_cast<std::uint32_t>(outputs_.size()));
    for (auto& move : next_) move = move * classes_ | (ends[move].empty() ? 0 : kOutputs);
}

}  // namespace borvane
