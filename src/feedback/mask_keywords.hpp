// Every keyword of the rule table found in a line in one pass, with where it
// stands: an Aho-Corasick automaton over the line's bytes, ASCII letters
// compared without case. (RE2::Set says which keywords occur, not where; a
// row that starts with its keyword is then tried only there.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace borvane {

class KeywordFinder {
public:
    // The keywords in lower case; their indexes are what `find` reports.
    explicit KeywordFinder(const std::vector<std::string>& keywords);

    // Calls found(keyword index, offset of its first byte) for every
    // occurrence, overlapping ones too, in the order in which they end.
    template <typename Found>
    void find(std::string_view line, Found&& found) const {
        std::uint32_t at = 0;  // the state times the number of classes
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::uint32_t move = next_[at + class_of_[static_cast<unsigned char>(line[i])]];
            at = move & ~kOutputs;
            if (!(move & kOutputs)) continue;
            const std::uint32_t state = at / classes_;
            for (std::uint32_t k = first_output_[state]; k < first_output_[state + 1]; ++k)
                found(outputs_[k], i + 1 - lengths_[outputs_[k]]);
        }
    }

private:
    // Marks a move into a state where keywords end.
    static constexpr std::uint32_t kOutputs = 1u << 31;

    std::uint32_t classes_ = 1;
    std::uint8_t class_of_[256] = {};
    std::vector<std::uint32_t> next_;          // state * classes_ + class -> next state * classes_, and kOutputs
    std::vector<std::uint32_t> first_output_;  // state -> its outputs in outputs_, to first_output_[state + 1]
    std::vector<std::uint32_t> outputs_;       // keyword indexes
    std::vector<std::size_t> lengths_;         // keyword index -> length
};

}  // namespace borvane
