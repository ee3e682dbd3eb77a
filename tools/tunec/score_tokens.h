#pragma once

// Stage one of the tune compiler, its inner part: the tokens of a channel line or phrase
// (notes, key-offs, instrument changes, phrase uses, groups and bar lines, with their lengths
// and effects) into nodes, checked as they are read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "score.h"

namespace zarox::tunec {

enum class NodeKind : std::uint8_t { kCell, kGroup, kPhrase, kBar };
enum class Item : std::uint8_t { kEmpty, kKeyOff, kNote, kInstrument };

// One parsed token of a channel line or phrase.
struct Node {
    NodeKind kind = NodeKind::kCell;
    std::string text;  // the token as written, for messages
    Item item = Item::kEmpty;
    int value = 0;  // note index (0 = c0) or instrument number
    std::uint8_t effect = 0;
    int length = 1;
    std::vector<Node> children;  // a group's content
    int repeat = 1;
    int transpose = 0;  // a phrase use's shift in semitones
};

// Whether `text` is a name: a letter or '_' first, then letters, digits, '_' and '-'.
bool IsName(std::string_view text);

// `text` as a decimal whole number, if it is one and nothing else.
std::optional<int> ToInt(std::string_view text);

// `text` as a whole number from `low` to `high`; else throws ScoreError at `line` of
// `file_name`, saying `what` it is.
int WholeNumber(const std::string& file_name, int line, std::string_view text,
                const std::string& what, int low, int high);

// The nodes of `text`, the tokens of a channel line or a phrase at `line` of `file_name`; an
// instrument change names one of `score`'s instruments. Throws ScoreError at the first fault.
std::vector<Node> ReadTokens(const std::string& file_name, int line, std::string_view text,
                             const Score& score);

}  // namespace zarox::tunec
