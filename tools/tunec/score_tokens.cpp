/*
 * Parses the tokens of a score line into a tree of nodes and supplies the name and number checks
 * that the line reader shares. ParseTokens handles blanks, bar lines and nested groups and gives
 * the remaining words to ParseWord, which settles the item and leaves length and effect to
 * ParseSuffixes. Instrument names are resolved here against the score read so far, whereas phrase
 * names are passed on as text. Faults throw ScoreError with the line given by the caller.
 */
#include "score_tokens.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "score_compiler.h"

namespace zarox::tunec {

// A digit or '-' cannot come first, which keeps names apart from numbers.
bool IsName(std::string_view text) {
    if (text.empty()) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0])) && text[0] != '_') return false;
    return std::all_of(text.begin(), text.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
    });
}

std::optional<int> ToInt(std::string_view text) {
    int value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12a" is refused, and so are "+5" and a value too large for
    // int. "-5" is accepted, so callers have to test the range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int WholeNumber(const std::string& file_name, int line, std::string_view text,
                const std::string& what, int low, int high) {
    std::optional<int> value = ToInt(text);
    // Text that is no number and a number out of range share one message, as it states the range
    // in both cases. Both limits are allowed values.
    if (!value || *value < low || *value > high) {
        throw ScoreError(file_name, line,
                         what + " must be a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + std::string(text) + "'");
    }
    return *value;
}

namespace {

constexpr int kNoteCount = hsc::kNoteCount;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Note names: semitone of each letter above c.
constexpr std::array<int, 7> kLetterSemitone = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g

// An empty result means the text is not shaped like a note. The number itself can lie outside the
// range, so the caller must test it: 'cb0' gives -1 and 'c9' gives 108.
std::optional<int> ParseNote(std::string_view text) {
    if (text.size() < 2 || text.size() > 3) return std::nullopt;
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'g') return std::nullopt;
    int semitone = kLetterSemitone[letter - 'a'];
    std::size_t at = 1;
    if (text.size() == 3) {
        // A second letter b is a flat even after the note b: 'bb3' is 3 * 12 + 11 - 1 = 46. The
        // letter may be a capital, the flat sign may not.
        if (text[1] == '#') {
            semitone += 1;
        } else if (text[1] == 'b') {
            semitone -= 1;
        } else {
            return std::nullopt;
        }
        at = 2;
    }
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
    return (text[at] - '0') * 12 + semitone;
}

// The tokens of one line, read against the instruments defined so far.
class TokenReader {
  public:
    // Keeps references to both arguments, so a reader must not outlive them; ReadTokens uses it
    // within one expression.
    TokenReader(const std::string& file_name, const Score& score)
        : file_name_(file_name), score_(score) {}

    std::vector<Node> ParseTokens(int line, std::string_view text) {
        // The bottom list collects the line's own nodes, and each open '[' adds a list on top. For
        // '[c4 [.]*2]*3' the inner group closes into the outer group's list, and that one into the
        // bottom list.
        std::vector<std::vector<Node>> stack(1);
        std::vector<std::string> open_text;
        std::size_t i = 0;
        while (i < text.size()) {
            char ch = text[i];
            if (std::isspace(static_cast<unsigned char>(ch))) {
                ++i;
            } else if (ch == '|') {
                Node bar;
                bar.kind = NodeKind::kBar;
                bar.text = "|";
                stack.back().push_back(bar);
                ++i;
            } else if (ch == '[') {
                stack.emplace_back();
                ++i;
            } else if (ch == ']') {
                // Only the bottom list is left, so no group is open to close.
                if (stack.size() == 1) Fail(line, "']' without '['");
                ++i;
                if (i >= text.size() || text[i] != '*') {
                    Fail(line, "expected '*count' after ']'");
                }
                // Steps over the '*' first. If no digits follow, the empty text fails in Number,
                // so a count cannot be left out.
                std::size_t start = ++i;
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
                Node group;
                group.kind = NodeKind::kGroup;
                group.text = "[...]";
                group.repeat =
                    Number(line, text.substr(start, i - start), "a group's repeat count", 1, 64);
                // The children must be taken before the pop destroys their list; after it, back()
                // is the enclosing list.
                group.children = std::move(stack.back());
                stack.pop_back();
                stack.back().push_back(std::move(group));
            } else {
                std::size_t start = i;
                // Brackets and bars end a word without a blank, so 'c4|d4' gives three nodes. The
                // first character is none of these, so the word has at least one character, as
                // ParseWord needs.
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                       text[i] != '[' && text[i] != ']' && text[i] != '|') {
                    ++i;
                }
                stack.back().push_back(ParseWord(line, text.substr(start, i - start)));
            }
        }
        // A list still on top of the bottom one belongs to a group that was not closed on this
        // line; groups cannot span lines.
        if (stack.size() != 1) Fail(line, "'[' without ']*count'");
        return std::move(stack.front());
    }

    Node ParseWord(int line, std::string_view word) {
        Node node;
        node.text = std::string(word);
        // A phrase use takes a transposition but no suffixes: '$a:4' fails as a name and '$a+2:4'
        // as a number.
        if (word[0] == '$') {
            node.kind = NodeKind::kPhrase;
            // The first sign ends the name: '$riff-5' is the phrase riff moved down five
            // semitones.
            std::size_t sign = word.find_first_of("+-", 1);
            std::string_view name =
                word.substr(1, sign == std::string_view::npos ? word.npos : sign - 1);
            if (!IsName(name) || name.find_first_of(":!") != std::string_view::npos) {
                Fail(line, "'" + node.text + "' is not a phrase use ('$name', '$name+N')");
            }
            node.children.clear();
            // The name is stored without '$', as the reader's phrase table has it.
            node.text = std::string(name);
            if (sign != std::string_view::npos) {
                std::string_view shift = word.substr(sign + 1);
                // The sign is handled apart from the amount, so the lower limit 0 also refuses a
                // second sign, as in '$a+-3'.
                int amount = Number(line, shift, "a transposition", 0, kNoteCount);
                node.transpose = word[sign] == '-' ? -amount : amount;
            }
            return node;
        }
        // Without a suffix, end is npos and the item is the whole word.
        std::size_t end = word.find_first_of(":!");
        std::string_view item = word.substr(0, end);
        if (item == ".") {
            node.item = Item::kEmpty;
        } else if (item == "^") {
            node.item = Item::kKeyOff;
        } else if (!item.empty() && item[0] == '@') {
            std::string name(item.substr(1));
            // Finds instruments whose 'end' came before this line. The node keeps the index, not
            // the name.
            const int found = score_.InstrumentNumber(name);
            if (found < 0) Fail(line, "unknown instrument '" + name + "'");
            node.item = Item::kInstrument;
            node.value = found;
        } else if (std::optional<int> note = ParseNote(item)) {
            if (*note < 0 || *note >= kNoteCount) {
                Fail(line, "note '" + std::string(item) + "' is outside c0 to b7");
            }
            node.item = Item::kNote;
            node.value = *note;
        } else {
            Fail(line, "unknown token '" + std::string(word) + "'");
        }
        ParseSuffixes(line, word, end, node);
        return node;
    }

    // The ':length' and '!effect' suffixes of `word`, the first of them at `end`.
    void ParseSuffixes(int line, std::string_view word, std::size_t end, Node& node) {
        bool length_given = false;
        // For 'c4:8!v3' the first round reads "8" between the markers as the length, the second
        // "v3" as the effect. The two may come in either order, once each.
        while (end != std::string_view::npos) {
            std::size_t next = word.find_first_of(":!", end + 1);
            std::string_view suffix =
                word.substr(end + 1, next == word.npos ? word.npos : next - end - 1);
            if (word[end] == ':') {
                if (length_given) Fail(line, "'" + node.text + "' has two lengths");
                node.length = Number(line, suffix, "a length", 1, kRows);
                length_given = true;
            } else {
                // Effect 0 stands for none, so a value other than 0 means one was already read.
                if (node.effect != 0) Fail(line, "'" + node.text + "' has two effects");
                if (node.item == Item::kInstrument) {
                    Fail(line, "'" + node.text +
                                   "': an instrument change fills its row, it takes no effect");
                }
                node.effect = ParseEffect(line, suffix, node.text);
            }
            end = next;
        }
    }

    // Builds the effect byte from the kind given by the first letter, in either case, and the
    // value that follows it.
    std::uint8_t ParseEffect(int line, std::string_view text, const std::string& token) {
        if (text.empty()) Fail(line, "'" + token + "': empty effect after '!'");
        std::string name = Lower(text.substr(0, 1));
        std::string_view param = text.substr(1);
        // A missing value reaches Number as empty text and is refused there, so the effects that
        // use this cannot go without one.
        auto parameter = [&](const char* what, int low, int high) {
            return Number(line, param, std::string("the ") + what + " effect's value", low, high);
        };
        if (name == "v")
            return static_cast<std::uint8_t>(hsc::kEffectVolume | parameter("volume", 0, 15));
        if (name == "c")
            return static_cast<std::uint8_t>(hsc::kEffectCarrierLevel |
                                             parameter("carrier", 0, 15));
        if (name == "m")
            return static_cast<std::uint8_t>(hsc::kEffectModulatorLevel |
                                             parameter("modulator", 0, 15));
        if (name == "u")
            return static_cast<std::uint8_t>(hsc::kEffectSlideUp | parameter("slide", 1, 15));
        if (name == "d")
            return static_cast<std::uint8_t>(hsc::kEffectSlideDown | parameter("slide", 1, 15));
        if (name == "f")
            return static_cast<std::uint8_t>(hsc::kEffectFeedback | parameter("feedback", 0, 7));
        // Stored one lower than written: '!t6' puts 5 beside the effect's own bits.
        if (name == "t")
            return static_cast<std::uint8_t>(hsc::kEffectSpeed |
                                             (parameter("ticks", 1, hsc::kMaxTicks) - 1));
        if (name == "j")
            return static_cast<std::uint8_t>(hsc::kEffectJump | parameter("jump", 0, 15));
        // A break takes no value; '!b1' falls through to the unknown effect message.
        if (name == "b" && param.empty()) return hsc::kEffectBreak;
        if (name == "p" && (param == "1" || param == "0")) {
            return param == "1" ? hsc::kEffectPercussionOn : hsc::kEffectPercussionOff;
        }
        if (name == "x") {
            int value = 0;
            auto [end, error] =
                std::from_chars(param.data(), param.data() + param.size(), value, 16);
            if (param.size() != 2 || error != std::errc() || end != param.data() + 2) {
                Fail(line, "'" + token + "': '!x' takes two hex digits");
            }
            // A zero byte is how a cell without an effect is stored, so it could not be told from
            // leaving the effect out.
            if (value == 0) Fail(line, "'" + token + "': '!x00' is no effect");
            return static_cast<std::uint8_t>(value);
        }
        Fail(line, "'" + token + "': unknown effect '!" + std::string(text) + "'");
    }

  private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ScoreError(file_name_, line, message);
    }

    int Number(int line, std::string_view text, const std::string& what, int low, int high) {
        return WholeNumber(file_name_, line, text, what, low, high);
    }

    // References, not copies: instruments are looked up in the caller's score as it stands at this
    // line.
    const std::string& file_name_;
    const Score& score_;
};

}  // namespace

std::vector<Node> ReadTokens(const std::string& file_name, int line, std::string_view text,
                             const Score& score) {
    return TokenReader(file_name, score).ParseTokens(line, text);
}

}  // namespace zarox::tunec
