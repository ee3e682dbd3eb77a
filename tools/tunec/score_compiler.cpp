#include "score_compiler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <set>

namespace zarox::tunec {

ScoreError::ScoreError(const std::string& file_name, int line, const std::string& message)
    : std::runtime_error(file_name + ":" + std::to_string(line) + ": " + message),
      line_(line),
      message_(message) {}

namespace {

constexpr std::uint8_t kKeyOffNote = 0x7F;
constexpr std::uint8_t kInstrumentChange = 0x80;
constexpr std::uint8_t kEffectBreak = 0x01;
constexpr std::uint8_t kEffectPercussionOn = 0x05;
constexpr std::uint8_t kEffectPercussionOff = 0x06;
constexpr std::uint8_t kEffectSpeed = 0xF0;
constexpr std::uint8_t kOrderEnd = 0xFF;
constexpr std::uint8_t kOrderJump = 0x80;
constexpr int kDefaultTicks = 2;  // the player's speed after a rewind
constexpr int kNoteCount = 96;    // c0 .. b7
constexpr int kMaxPhraseDepth = 16;

struct Cell {
    std::uint8_t note = 0;
    std::uint8_t effect = 0;
    int line = 0;  // the score line that wrote it
};

struct Operator {
    int multiplier = 0;
    int level = 0;
    int ksl = 0;
    int attack = 0;
    int decay = 0;
    int sustain = 0;
    int release = 0;
    int waveform = 0;
    bool tremolo = false;
    bool vibrato = false;
    bool hold = false;
    bool ksr = false;
};

struct Instrument {
    std::string name;
    int line = 0;
    Operator modulator;
    Operator carrier;
    bool additive = false;
    int feedback = 0;
    int finetune = 0;
    bool has_modulator = false;
    bool has_carrier = false;
    std::set<std::string> keys_seen;  // "carrier.level" etc., to refuse a key given twice
};

enum class NodeKind { kCell, kGroup, kPhrase, kBar };
enum class Item { kEmpty, kKeyOff, kNote, kInstrument };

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

struct Phrase {
    std::vector<Node> nodes;
    int line = 0;
};

struct PatternDef {
    std::string name;
    int line = 0;
    int rows = kRows;
    int ticks = 0;  // 0: the song's ticks
    std::array<std::vector<Cell>, kChannels> channels;
    std::array<bool, kChannels> written{};  // given in this pattern (not only copied)
    std::array<int, kChannels> last_line{};
};

struct OrderEntry {
    std::string pattern;
    int line = 0;
};

// What the player carries from row to row, and so across the loop.
struct PlayerState {
    std::array<int, kChannels> instrument{};
    std::array<int, kChannels> carrier_level{};  // -1: as the instrument sets it
    std::array<int, kChannels> modulator_level{};
    std::array<int, kChannels> feedback{};
    std::array<int, kChannels> held_note{};  // a note still keyed on a holding instrument
    std::array<int, kChannels> held_line{};
    int ticks = kDefaultTicks;
    bool percussion = false;
};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// A comment starts at '#' at the start of a line or after blank space, outside quotes, so
// that sharps ("c#4") stay part of their token.
std::string_view StripComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (ch == '"') quoted = !quoted;
        if (ch == '#' && !quoted &&
            (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            return line.substr(0, i);
        }
    }
    return line;
}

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
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Note names: semitone of each letter above c.
constexpr std::array<int, 7> kLetterSemitone = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g

std::optional<int> ParseNote(std::string_view text) {
    if (text.size() < 2 || text.size() > 3) return std::nullopt;
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'g') return std::nullopt;
    int semitone = kLetterSemitone[letter - 'a'];
    std::size_t at = 1;
    if (text.size() == 3) {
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

std::string NoteName(int index) {
    static constexpr std::array<const char*, 12> kNames = {"c",  "c#", "d",  "d#", "e",  "f",
                                                           "f#", "g",  "g#", "a",  "a#", "b"};
    int octave = index >= 0 ? index / 12 : -1 - (-index - 1) / 12;
    int semitone = index - octave * 12;
    return std::string(kNames[semitone]) + std::to_string(octave);
}

class Compiler {
  public:
    Compiler(std::string_view source, const std::string& file_name)
        : source_(source), file_name_(file_name) {}

    CompiledTune Run() {
        SplitLines();
        for (line_index_ = 0; line_index_ < lines_.size(); ++line_index_) {
            StatementLine(static_cast<int>(line_index_) + 1, lines_[line_index_]);
        }
        if (instrument_) {
            Fail(instrument_->line, "instrument '" + instrument_->name + "' has no 'end'");
        }
        if (pattern_) Fail(pattern_->line, "pattern '" + pattern_->name + "' has no 'end'");
        return Finish();
    }

  private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ScoreError(file_name_, line, message);
    }

    std::string Where(int line) const { return file_name_ + ":" + std::to_string(line); }

    void SplitLines() {
        std::size_t start = 0;
        while (start <= source_.size()) {
            std::size_t end = source_.find('\n', start);
            if (end == std::string_view::npos) end = source_.size();
            std::string_view line = source_.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.emplace_back(line);
            start = end + 1;
        }
    }

    int Number(int line, std::string_view text, const std::string& what, int low, int high) {
        std::optional<int> value = ToInt(text);
        if (!value || *value < low || *value > high) {
            Fail(line, what + " must be a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not '" + std::string(text) + "'");
        }
        return *value;
    }

    bool YesNo(int line, std::string_view text, const std::string& what) {
        if (text == "yes") return true;
        if (text == "no") return false;
        Fail(line, what + " must be 'yes' or 'no', not '" + std::string(text) + "'");
    }

    // ---- statements ---------------------------------------------------------------------

    void StatementLine(int line, std::string_view raw) {
        std::string_view text = Trim(StripComment(raw));
        if (text.empty()) return;
        if (instrument_) return InstrumentLine(line, text);
        if (pattern_) return PatternLine(line, text);

        std::vector<std::string> words = SplitWords(text);
        const std::string& keyword = words[0];
        if (keyword == "title") {
            std::string_view rest = Trim(text.substr(keyword.size()));
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
                Fail(line, "title must be given in double quotes");
            }
            title_ = std::string(rest.substr(1, rest.size() - 2));
        } else if (keyword == "ticks") {
            if (words.size() != 2) Fail(line, "expected 'ticks N'");
            song_ticks_ = Number(line, words[1], "ticks", 1, 16);
        } else if (keyword == "bar") {
            if (words.size() != 2) Fail(line, "expected 'bar N'");
            bar_rows_ = Number(line, words[1], "bar", 1, kRows);
        } else if (keyword == "percussion") {
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
                Fail(line, "expected 'percussion on' or 'percussion off'");
            }
            percussion_ = words[1] == "on";
        } else if (keyword == "channel") {
            ChannelStatement(line, words);
        } else if (keyword == "instrument") {
            InstrumentStatement(line, words);
        } else if (keyword == "define") {
            DefineStatement(line, text, words);
        } else if (keyword == "pattern") {
            PatternStatement(line, words);
        } else if (keyword == "order") {
            OrderStatement(line, words);
        } else if (keyword == "end") {
            Fail(line, "'end' without an open instrument or pattern");
        } else {
            Fail(line, "unknown statement '" + keyword + "'");
        }
    }

    void ChannelStatement(int line, const std::vector<std::string>& words) {
        if (words.size() != 3) Fail(line, "expected 'channel N name'");
        int channel = Number(line, words[1], "channel number", 1, kChannels);
        if (!IsName(words[2])) Fail(line, "'" + words[2] + "' is not a valid channel name");
        if (channel_names_.count(words[2])) {
            Fail(line, "channel name '" + words[2] + "' is already used");
        }
        channel_names_[words[2]] = channel - 1;
    }

    void InstrumentStatement(int line, const std::vector<std::string>& words) {
        if (words.size() != 2 || !IsName(words[1])) Fail(line, "expected 'instrument name'");
        if (instrument_numbers_.count(words[1])) {
            Fail(line, "instrument '" + words[1] + "' is already defined");
        }
        if (instruments_.size() >= static_cast<std::size_t>(kInstrumentSlots)) {
            Fail(line, "more than 128 instruments");
        }
        instrument_ = Instrument{};
        instrument_->name = words[1];
        instrument_->line = line;
    }

    void InstrumentLine(int line, std::string_view text) {
        std::vector<std::string> words = SplitWords(text);
        Instrument& ins = *instrument_;
        if (words.size() == 1 && words[0] == "end") {
            if (!ins.has_modulator) Fail(line, "instrument '" + ins.name + "' has no modulator");
            if (!ins.has_carrier) Fail(line, "instrument '" + ins.name + "' has no carrier");
            instrument_numbers_[ins.name] = static_cast<int>(instruments_.size());
            instruments_.push_back(std::move(ins));
            instrument_.reset();
            return;
        }
        Operator* op = nullptr;
        std::string prefix;
        std::size_t first = 0;
        if (words[0] == "modulator" || words[0] == "carrier") {
            op = words[0] == "modulator" ? &ins.modulator : &ins.carrier;
            (words[0] == "modulator" ? ins.has_modulator : ins.has_carrier) = true;
            prefix = words[0] + ".";
            first = 1;
        }
        for (std::size_t i = first; i < words.size(); ++i) {
            std::size_t equals = words[i].find('=');
            if (equals == std::string::npos) {
                Fail(line, "expected key=value, not '" + words[i] + "'");
            }
            std::string key = words[i].substr(0, equals);
            std::string value = words[i].substr(equals + 1);
            if (!ins.keys_seen.insert(prefix + key).second) {
                Fail(line, "'" + prefix + key + "' is given twice");
            }
            if (op) {
                OperatorKey(line, *op, key, value);
            } else {
                ChannelKey(line, ins, key, value);
            }
        }
    }

    void OperatorKey(int line, Operator& op, const std::string& key, const std::string& value) {
        if (key == "multiplier") {
            op.multiplier = Number(line, value, key, 0, 15);
        } else if (key == "level") {
            op.level = Number(line, value, key, 0, 63);
        } else if (key == "ksl") {
            op.ksl = Number(line, value, key, 0, 3);
        } else if (key == "attack") {
            op.attack = Number(line, value, key, 0, 15);
        } else if (key == "decay") {
            op.decay = Number(line, value, key, 0, 15);
        } else if (key == "sustain") {
            op.sustain = Number(line, value, key, 0, 15);
        } else if (key == "release") {
            op.release = Number(line, value, key, 0, 15);
        } else if (key == "waveform") {
            op.waveform = Number(line, value, key, 0, 3);
        } else if (key == "tremolo") {
            op.tremolo = YesNo(line, value, key);
        } else if (key == "vibrato") {
            op.vibrato = YesNo(line, value, key);
        } else if (key == "hold") {
            op.hold = YesNo(line, value, key);
        } else if (key == "ksr") {
            op.ksr = YesNo(line, value, key);
        } else {
            Fail(line, "unknown operator field '" + key + "'");
        }
    }

    void ChannelKey(int line, Instrument& ins, const std::string& key, const std::string& value) {
        if (key == "connection") {
            if (value != "fm" && value != "additive") {
                Fail(line, "connection must be 'fm' or 'additive', not '" + value + "'");
            }
            ins.additive = value == "additive";
        } else if (key == "feedback") {
            ins.feedback = Number(line, value, key, 0, 7);
        } else if (key == "finetune") {
            ins.finetune = Number(line, value, key, 0, 15);
        } else {
            Fail(line, "unknown instrument field '" + key +
                           "' (operator fields follow 'modulator' or 'carrier')");
        }
    }

    void DefineStatement(int line, std::string_view text, const std::vector<std::string>& words) {
        if (words.size() < 2 || !IsName(words[1])) Fail(line, "expected 'define name tokens'");
        if (phrases_.count(words[1])) Fail(line, "phrase '" + words[1] + "' is already defined");
        std::string_view rest = Trim(text.substr(text.find(words[1]) + words[1].size()));
        Phrase phrase;
        phrase.line = line;
        phrase.nodes = ParseTokens(line, rest);
        phrases_[words[1]] = std::move(phrase);
    }

    void PatternStatement(int line, const std::vector<std::string>& words) {
        if (words.size() < 2 || !IsName(words[1])) Fail(line, "expected 'pattern name'");
        if (pattern_numbers_.count(words[1])) {
            Fail(line, "pattern '" + words[1] + "' is already defined");
        }
        PatternDef pattern;
        pattern.name = words[1];
        pattern.line = line;
        bool rows_given = false;
        bool ticks_given = false;
        for (std::size_t i = 2; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word == "from") {
                if (i + 1 >= words.size()) Fail(line, "'from' needs a pattern name");
                auto found = pattern_numbers_.find(words[i + 1]);
                if (found == pattern_numbers_.end()) {
                    Fail(line, "unknown pattern '" + words[i + 1] + "' after 'from'");
                }
                const PatternDef& base = patterns_[found->second];
                pattern.channels = base.channels;
                if (!rows_given) pattern.rows = base.rows;
                if (!ticks_given) pattern.ticks = base.ticks;
                ++i;
            } else if (word.rfind("rows=", 0) == 0) {
                pattern.rows = Number(line, word.substr(5), "rows", 1, kRows);
                rows_given = true;
            } else if (word.rfind("ticks=", 0) == 0) {
                pattern.ticks = Number(line, word.substr(6), "ticks", 1, 16);
                ticks_given = true;
            } else {
                Fail(line, "unknown pattern option '" + word + "'");
            }
        }
        for (int c = 0; c < kChannels; ++c) pattern.last_line[c] = line;
        pattern_ = std::move(pattern);
    }

    void PatternLine(int line, std::string_view text) {
        PatternDef& pattern = *pattern_;
        if (text == "end") return EndPattern(line);
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            Fail(line, "expected 'channel: tokens' or 'end'");
        }
        std::string head(Trim(text.substr(0, colon)));
        int channel = -1;
        if (std::optional<int> number = ToInt(head)) {
            if (*number < 1 || *number > kChannels) {
                Fail(line, "channel number must be 1 to 9, not '" + head + "'");
            }
            channel = *number - 1;
        } else if (auto named = channel_names_.find(head); named != channel_names_.end()) {
            channel = named->second;
        } else {
            Fail(line, "unknown channel '" + head + "'");
        }
        std::vector<Node> nodes = ParseTokens(line, text.substr(colon + 1));
        std::vector<Cell>& cells = pattern.channels[channel];
        if (!pattern.written[channel]) {
            cells.clear();  // the first line replaces what 'from' copied
            pattern.written[channel] = true;
        }
        Expand(line, nodes, 0, 0, channel, cells, pattern.rows);
        pattern.last_line[channel] = line;
    }

    void EndPattern(int line) {
        PatternDef& pattern = *pattern_;
        for (int c = 0; c < kChannels; ++c) {
            std::vector<Cell>& cells = pattern.channels[c];
            if (cells.empty()) {
                cells.assign(pattern.rows, Cell{0, 0, line});
            } else if (static_cast<int>(cells.size()) != pattern.rows) {
                Fail(pattern.last_line[c], "channel " + std::to_string(c + 1) + " has " +
                                               std::to_string(cells.size()) + " rows, pattern '" +
                                               pattern.name + "' has " +
                                               std::to_string(pattern.rows));
            }
        }
        pattern_numbers_[pattern.name] = static_cast<int>(patterns_.size());
        patterns_.push_back(std::move(pattern));
        pattern_.reset();
    }

    void OrderStatement(int line, const std::vector<std::string>& words) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "loop") {
                if (loop_position_) Fail(line, "the order has more than one 'loop'");
                loop_position_ = static_cast<int>(order_.size());
                order_line_ = line;
                continue;
            }
            order_.push_back(OrderEntry{words[i], line});
        }
        if (!order_line_) order_line_ = line;
    }

    // ---- tokens -------------------------------------------------------------------------

    std::vector<Node> ParseTokens(int line, std::string_view text) {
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
                if (stack.size() == 1) Fail(line, "']' without '['");
                ++i;
                if (i >= text.size() || text[i] != '*') {
                    Fail(line, "expected '*count' after ']'");
                }
                std::size_t start = ++i;
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
                Node group;
                group.kind = NodeKind::kGroup;
                group.text = "[...]";
                group.repeat =
                    Number(line, text.substr(start, i - start), "a group's repeat count", 1, 64);
                group.children = std::move(stack.back());
                stack.pop_back();
                stack.back().push_back(std::move(group));
            } else {
                std::size_t start = i;
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                       text[i] != '[' && text[i] != ']' && text[i] != '|') {
                    ++i;
                }
                stack.back().push_back(ParseWord(line, text.substr(start, i - start)));
            }
        }
        if (stack.size() != 1) Fail(line, "'[' without ']*count'");
        return std::move(stack.front());
    }

    Node ParseWord(int line, std::string_view word) {
        Node node;
        node.text = std::string(word);
        if (word[0] == '$') {
            node.kind = NodeKind::kPhrase;
            std::size_t sign = word.find_first_of("+-", 1);
            std::string_view name =
                word.substr(1, sign == std::string_view::npos ? word.npos : sign - 1);
            if (!IsName(name) || name.find_first_of(":!") != std::string_view::npos) {
                Fail(line, "'" + node.text + "' is not a phrase use ('$name', '$name+N')");
            }
            node.children.clear();
            node.text = std::string(name);
            if (sign != std::string_view::npos) {
                std::string_view shift = word.substr(sign + 1);
                int amount = Number(line, shift, "a transposition", 0, kNoteCount);
                node.transpose = word[sign] == '-' ? -amount : amount;
            }
            return node;
        }
        std::size_t end = word.find_first_of(":!");
        std::string_view item = word.substr(0, end);
        if (item == ".") {
            node.item = Item::kEmpty;
        } else if (item == "^") {
            node.item = Item::kKeyOff;
        } else if (!item.empty() && item[0] == '@') {
            std::string name(item.substr(1));
            auto found = instrument_numbers_.find(name);
            if (found == instrument_numbers_.end()) {
                Fail(line, "unknown instrument '" + name + "'");
            }
            node.item = Item::kInstrument;
            node.value = found->second;
        } else if (std::optional<int> note = ParseNote(item)) {
            if (*note < 0 || *note >= kNoteCount) {
                Fail(line, "note '" + std::string(item) + "' is outside c0 to b7");
            }
            node.item = Item::kNote;
            node.value = *note;
        } else {
            Fail(line, "unknown token '" + std::string(word) + "'");
        }
        bool length_given = false;
        while (end != std::string_view::npos) {
            std::size_t next = word.find_first_of(":!", end + 1);
            std::string_view suffix =
                word.substr(end + 1, next == word.npos ? word.npos : next - end - 1);
            if (word[end] == ':') {
                if (length_given) Fail(line, "'" + node.text + "' has two lengths");
                node.length = Number(line, suffix, "a length", 1, kRows);
                length_given = true;
            } else {
                if (node.effect != 0) Fail(line, "'" + node.text + "' has two effects");
                if (node.item == Item::kInstrument) {
                    Fail(line, "'" + node.text +
                                   "': an instrument change fills its row, it takes no effect");
                }
                node.effect = ParseEffect(line, suffix, node.text);
            }
            end = next;
        }
        return node;
    }

    std::uint8_t ParseEffect(int line, std::string_view text, const std::string& token) {
        if (text.empty()) Fail(line, "'" + token + "': empty effect after '!'");
        std::string name = Lower(text.substr(0, 1));
        std::string_view param = text.substr(1);
        auto parameter = [&](const char* what, int low, int high) {
            return Number(line, param, std::string("the ") + what + " effect's value", low, high);
        };
        if (name == "v") return static_cast<std::uint8_t>(0xC0 | parameter("volume", 0, 15));
        if (name == "c") return static_cast<std::uint8_t>(0xA0 | parameter("carrier", 0, 15));
        if (name == "m") return static_cast<std::uint8_t>(0xB0 | parameter("modulator", 0, 15));
        if (name == "u") return static_cast<std::uint8_t>(0x10 | parameter("slide", 1, 15));
        if (name == "d") return static_cast<std::uint8_t>(0x20 | parameter("slide", 1, 15));
        if (name == "f") return static_cast<std::uint8_t>(0x60 | parameter("feedback", 0, 7));
        if (name == "t")
            return static_cast<std::uint8_t>(kEffectSpeed | (parameter("ticks", 1, 16) - 1));
        if (name == "j") return static_cast<std::uint8_t>(0xD0 | parameter("jump", 0, 15));
        if (name == "b" && param.empty()) return kEffectBreak;
        if (name == "p" && (param == "1" || param == "0")) {
            return param == "1" ? kEffectPercussionOn : kEffectPercussionOff;
        }
        if (name == "x") {
            int value = 0;
            auto [end, error] =
                std::from_chars(param.data(), param.data() + param.size(), value, 16);
            if (param.size() != 2 || error != std::errc() || end != param.data() + 2) {
                Fail(line, "'" + token + "': '!x' takes two hex digits");
            }
            if (value == 0) Fail(line, "'" + token + "': '!x00' is no effect");
            return static_cast<std::uint8_t>(value);
        }
        Fail(line, "'" + token + "': unknown effect '!" + std::string(text) + "'");
    }

    // Appends the cells of `nodes` to one channel of the open pattern.
    void Expand(int line, const std::vector<Node>& nodes, int transpose, int depth, int channel,
                std::vector<Cell>& cells, int rows) {
        for (const Node& node : nodes) {
            switch (node.kind) {
                case NodeKind::kBar:
                    if (cells.size() % static_cast<std::size_t>(bar_rows_) != 0) {
                        Fail(line, "bar line after row " + std::to_string(cells.size()) +
                                       " of channel " + std::to_string(channel + 1) +
                                       " is not at the end of a bar (bars have " +
                                       std::to_string(bar_rows_) + " rows)");
                    }
                    break;
                case NodeKind::kGroup:
                    for (int r = 0; r < node.repeat; ++r) {
                        Expand(line, node.children, transpose, depth, channel, cells, rows);
                    }
                    break;
                case NodeKind::kPhrase: {
                    auto found = phrases_.find(node.text);
                    if (found == phrases_.end()) Fail(line, "unknown phrase '$" + node.text + "'");
                    if (depth >= kMaxPhraseDepth) {
                        Fail(line, "phrases nest too deep (does '$" + node.text + "' use itself?)");
                    }
                    Expand(line, found->second.nodes, transpose + node.transpose, depth + 1,
                           channel, cells, rows);
                    break;
                }
                case NodeKind::kCell: {
                    Cell cell{0, node.effect, line};
                    if (node.item == Item::kKeyOff) {
                        cell.note = kKeyOffNote;
                    } else if (node.item == Item::kInstrument) {
                        cell.note = kInstrumentChange;
                        cell.effect = static_cast<std::uint8_t>(node.value);
                    } else if (node.item == Item::kNote) {
                        int note = node.value + transpose;
                        if (note < 0 || note >= kNoteCount) {
                            Fail(line, "'" + node.text + "' moved by " + std::to_string(transpose) +
                                           " semitones leaves c0 to b7");
                        }
                        cell.note = static_cast<std::uint8_t>(note + 1);
                    }
                    cells.push_back(cell);
                    for (int r = 1; r < node.length; ++r) cells.push_back(Cell{0, 0, line});
                    if (static_cast<int>(cells.size()) > rows) {
                        Fail(line, "channel " + std::to_string(channel + 1) +
                                       " runs past the pattern's " + std::to_string(rows) +
                                       " rows");
                    }
                    break;
                }
            }
        }
    }

    // ---- the module ---------------------------------------------------------------------

    // Puts a song-wide effect (speed, percussion mode, the break of a short pattern) into the
    // first channel whose effect byte is free at that row; the player applies channels in
    // order, so an early channel makes percussion mode hold before the drum channels play.
    void PlaceEffect(PatternDef& pattern, int row, std::uint8_t effect, const char* what) {
        for (int c = 0; c < kChannels; ++c) {
            Cell& cell = pattern.channels[c][row];
            if (cell.note & kInstrumentChange) continue;
            if (cell.effect == effect) return;
            if (cell.effect == 0) {
                cell.effect = effect;
                return;
            }
        }
        Fail(pattern.line, "pattern '" + pattern.name + "' needs a free effect at row " +
                               std::to_string(row) + " for its " + what +
                               ", but every channel uses it");
    }

    static std::array<std::uint8_t, kInstrumentBytes> InstrumentBytes(const Instrument& ins) {
        auto flags = [](const Operator& op) {
            return static_cast<std::uint8_t>((op.tremolo ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) |
                                             (op.hold ? 0x20 : 0) | (op.ksr ? 0x10 : 0) |
                                             op.multiplier);
        };
        // The file keeps key-scale level with bit 7 flipped whenever bit 6 is set; the player
        // flips it back before it writes the register.
        auto level = [](const Operator& op) {
            int chip = (op.ksl << 6) | op.level;
            return static_cast<std::uint8_t>(chip ^ ((chip & 0x40) << 1));
        };
        auto nibbles = [](int high, int low) { return static_cast<std::uint8_t>(high << 4 | low); };
        return {flags(ins.carrier),
                flags(ins.modulator),
                level(ins.carrier),
                level(ins.modulator),
                nibbles(ins.carrier.attack, ins.carrier.decay),
                nibbles(ins.modulator.attack, ins.modulator.decay),
                nibbles(ins.carrier.sustain, ins.carrier.release),
                nibbles(ins.modulator.sustain, ins.modulator.release),
                static_cast<std::uint8_t>(ins.feedback << 1 | (ins.additive ? 1 : 0)),
                static_cast<std::uint8_t>(ins.carrier.waveform),
                static_cast<std::uint8_t>(ins.modulator.waveform),
                static_cast<std::uint8_t>(ins.finetune << 4)};
    }

    CompiledTune Finish() {
        if (order_.empty()) Fail(static_cast<int>(lines_.size()), "the score has no 'order'");

        // Patterns get numbers in the order of their definition; unused ones are left out.
        std::vector<bool> used(patterns_.size(), false);
        for (const OrderEntry& entry : order_) {
            auto found = pattern_numbers_.find(entry.pattern);
            if (found == pattern_numbers_.end()) {
                Fail(entry.line, "unknown pattern '" + entry.pattern + "' in the order");
            }
            used[found->second] = true;
        }
        CompiledTune tune;
        tune.title = title_;
        std::vector<int> module_number(patterns_.size(), -1);
        std::vector<PatternDef*> module_patterns;
        for (std::size_t i = 0; i < patterns_.size(); ++i) {
            if (!used[i]) {
                tune.warnings.push_back(Where(patterns_[i].line) + ": pattern '" +
                                        patterns_[i].name + "' is not in the order");
                continue;
            }
            module_number[i] = static_cast<int>(module_patterns.size());
            module_patterns.push_back(&patterns_[i]);
        }
        if (module_patterns.size() > static_cast<std::size_t>(kMaxPatterns)) {
            Fail(order_line_, "the order uses " + std::to_string(module_patterns.size()) +
                                  " patterns, a module holds at most 50");
        }

        int positions = static_cast<int>(order_.size());
        int loop = loop_position_.value_or(0);
        if (loop >= positions) Fail(order_line_, "'loop' must come before a pattern");
        // The player wraps its position at 50, so a jump back needs a position below that.
        if (loop == 0 && positions > kMaxPatterns) {
            Fail(order_line_,
                 "the order has " + std::to_string(positions) + " positions, at most 50 fit");
        }
        if (loop > 0 && positions > kMaxPatterns - 1) {
            Fail(order_line_, "the order has " + std::to_string(positions) +
                                  " positions, at most 49 fit before the jump back");
        }
        // The loader ends the order list at any entry, jumps included, that names a pattern
        // number the file does not hold.
        if (loop >= static_cast<int>(module_patterns.size())) {
            Fail(order_line_, "the loop starts at position " + std::to_string(loop) +
                                  ", but the player only jumps to positions below the number "
                                  "of patterns (" +
                                  std::to_string(module_patterns.size()) + ")");
        }

        for (PatternDef* pattern : module_patterns) {
            int ticks = pattern->ticks != 0 ? pattern->ticks : song_ticks_;
            if (percussion_) PlaceEffect(*pattern, 0, kEffectPercussionOn, "percussion mode");
            if (ticks != 0) {
                PlaceEffect(*pattern, 0, static_cast<std::uint8_t>(kEffectSpeed | (ticks - 1)),
                            "ticks");
            }
            if (pattern->rows < kRows) {
                PlaceEffect(*pattern, pattern->rows - 1, kEffectBreak, "end (rows=)");
            }
        }

        std::vector<std::uint8_t>& module = tune.module;
        module.assign(kPatternOffset + module_patterns.size() * kPatternBytes, 0);
        for (std::size_t i = 0; i < instruments_.size(); ++i) {
            std::array<std::uint8_t, kInstrumentBytes> bytes = InstrumentBytes(instruments_[i]);
            std::copy(bytes.begin(), bytes.end(), module.begin() + i * kInstrumentBytes);
        }
        std::vector<std::uint8_t> order(kOrderBytes, kOrderEnd);
        for (int p = 0; p < positions; ++p) {
            order[p] =
                static_cast<std::uint8_t>(module_number[pattern_numbers_.at(order_[p].pattern)]);
        }
        if (loop > 0) order[positions] = static_cast<std::uint8_t>(kOrderJump | loop);
        std::copy(order.begin(), order.end(), module.begin() + kOrderOffset);
        for (std::size_t n = 0; n < module_patterns.size(); ++n) {
            const PatternDef& pattern = *module_patterns[n];
            for (int row = 0; row < pattern.rows; ++row) {
                for (int c = 0; c < kChannels; ++c) {
                    const Cell& cell = pattern.channels[c][row];
                    std::size_t at = kPatternOffset + n * kPatternBytes + (row * kChannels + c) * 2;
                    module[at] = cell.note;
                    module[at + 1] = cell.effect;
                }
            }
        }

        tune.pattern_count = static_cast<int>(module_patterns.size());
        tune.position_count = positions;
        tune.loop_position = loop;
        tune.instrument_count = static_cast<int>(instruments_.size());
        Simulate(tune, order, module_patterns);
        return tune;
    }

    std::string InstrumentName(int number) const {
        if (number < static_cast<int>(instruments_.size()))
            return "'" + instruments_[number].name + "'";
        return "none";
    }

    // One row's worth of what the player carries into a note: compared between the first pass
    // over the loop and the pass after the loop back.
    struct NoteEvent {
        long row = 0;      // rows since the recording began
        int channel = -1;  // -1: the row's own tick count
        int instrument = 0;
        int carrier_level = 0;
        int modulator_level = 0;
        int feedback = 0;
        bool percussion = false;
        int ticks = 0;
        int line = 0;
        std::string pattern;
        int pattern_row = 0;

        bool SameAs(const NoteEvent& other) const {
            return row == other.row && channel == other.channel && instrument == other.instrument &&
                   carrier_level == other.carrier_level &&
                   modulator_level == other.modulator_level && feedback == other.feedback &&
                   percussion == other.percussion && ticks == other.ticks;
        }
    };

    struct Pass {
        long ticks = 0;
        int loop_target = 0;
        std::vector<NoteEvent> events;
        std::optional<std::size_t> target_event;  // first event at the loop target, pass one
        std::optional<long> target_row;
        PlayerState target_state;  // the state the loop target was first reached in
    };

    // Walks the song as the player does from `position` until it first loops, recording the
    // state each note is played with. `watch` names the position whose first arrival is marked.
    Pass Walk(int position, PlayerState& state, const std::vector<std::uint8_t>& order,
              const std::vector<PatternDef*>& module_patterns, int watch) {
        Pass pass;
        int row = 0;
        long rows_played = 0;
        for (;;) {
            std::uint8_t entry = order[position];
            if (entry >= 0xB2) {
                pass.loop_target = 0;
                break;
            }
            if (entry & kOrderJump) {
                pass.loop_target = entry & 0x7F;
                break;
            }
            if (row == 0 && position == watch && !pass.target_row) {
                pass.target_row = rows_played;
                pass.target_event = pass.events.size();
                pass.target_state = state;
            }
            const PatternDef& pattern = *module_patterns[entry];
            bool pattern_break = false;
            std::optional<int> jump;
            for (int c = 0; c < kChannels; ++c) {
                Cell cell = row < pattern.rows ? pattern.channels[c][row] : Cell{};
                if (cell.note & kInstrumentChange) {
                    state.instrument[c] = cell.effect;
                    state.carrier_level[c] = state.modulator_level[c] = state.feedback[c] = -1;
                    state.held_note[c] = 0;
                    continue;
                }
                if (cell.note == kKeyOffNote) state.held_note[c] = 0;
                int parameter = cell.effect & 0x0F;
                switch (cell.effect & 0xF0) {
                    case 0x00:
                        if (parameter == 1) pattern_break = true;
                        if (parameter == 5) state.percussion = true;
                        if (parameter == 6) state.percussion = false;
                        break;
                    case 0x60:
                        state.feedback[c] = parameter;
                        break;
                    case 0xA0:
                        state.carrier_level[c] = parameter;
                        break;
                    case 0xB0:
                        state.modulator_level[c] = parameter;
                        break;
                    case 0xC0:
                        state.carrier_level[c] = parameter;
                        if (Additive(state.instrument[c])) state.modulator_level[c] = parameter;
                        break;
                    case 0xD0:
                        jump = parameter;
                        break;
                    case 0xF0:
                        state.ticks = parameter + 1;
                        break;
                    default:
                        break;
                }
                if (cell.note < 1 || cell.note > kNoteCount) continue;
                // Drum channels in percussion mode are never keyed, so nothing holds there.
                bool drum = c >= 6 && state.percussion;
                state.held_note[c] = !drum && Holds(state.instrument[c]) ? cell.note : 0;
                state.held_line[c] = cell.line;
                if (state.instrument[c] >= static_cast<int>(instruments_.size())) {
                    Fail(cell.line, "channel " + std::to_string(c + 1) + " plays " +
                                        NoteName(cell.note - 1) + " at row " + std::to_string(row) +
                                        " of '" + pattern.name +
                                        "' without an instrument (channel k starts with the "
                                        "k-th instrument defined)");
                }
                pass.events.push_back(
                    NoteEvent{rows_played - pass.target_row.value_or(0), c, state.instrument[c],
                              state.carrier_level[c], state.modulator_level[c], state.feedback[c],
                              c >= 6 && state.percussion, 0, cell.line, pattern.name, row});
            }
            pass.events.push_back(NoteEvent{rows_played - pass.target_row.value_or(0), -1, 0, 0, 0,
                                            0, false, state.ticks, pattern.line, pattern.name,
                                            row});
            pass.ticks += state.ticks;
            ++rows_played;
            if (pattern_break || jump) {
                row = 0;
                // The player sets the position of a jump and then, like a break, moves on one.
                if (jump) position = *jump;
                position = (position + 1) % kMaxPatterns;
                if (jump || position == 0) {
                    pass.loop_target = position;
                    break;
                }
            } else if (++row == kRows) {
                row = 0;
                position = (position + 1) % kMaxPatterns;
                if (position == 0) {
                    pass.loop_target = 0;
                    break;
                }
            }
        }
        return pass;
    }

    void Simulate(CompiledTune& tune, const std::vector<std::uint8_t>& order,
                  const std::vector<PatternDef*>& module_patterns) {
        PlayerState state;
        for (int c = 0; c < kChannels; ++c) {
            state.instrument[c] = c;
            state.carrier_level[c] = state.modulator_level[c] = state.feedback[c] = -1;
        }
        Pass first = Walk(0, state, order, module_patterns, tune.loop_position);
        tune.loop_ticks = first.ticks;
        // The loop must sound as its first pass did: every note with the same instrument,
        // levels and percussion mode, every row as long.
        int target = first.loop_target;
        if (target != tune.loop_position || !first.target_event) return;
        CheckHeldNotes(first.target_state, state, *module_patterns[order[target]], target);
        Pass again = Walk(target, state, order, module_patterns, target);
        std::size_t count =
            std::min(again.events.size(), first.events.size() - *first.target_event);
        for (std::size_t i = 0; i < count; ++i) {
            const NoteEvent& was = first.events[*first.target_event + i];
            const NoteEvent& now = again.events[i];
            if (now.SameAs(was)) continue;
            std::string where = "after the loop back to position " + std::to_string(target) +
                                " ('" + order_[target].pattern + "'), ";
            std::string at =
                " at row " + std::to_string(now.pattern_row) + " of '" + now.pattern + "'";
            if (now.channel < 0 || was.channel < 0 || now.channel != was.channel) {
                Fail(order_line_, where + "the rows run at " + std::to_string(now.ticks) +
                                      " ticks instead of " + std::to_string(was.ticks) + at +
                                      "; set the ticks at the loop start");
            }
            std::string channel = "channel " + std::to_string(now.channel + 1);
            if (now.instrument != was.instrument) {
                Fail(now.line, where + channel + " plays with instrument " +
                                   InstrumentName(now.instrument) + " instead of " +
                                   InstrumentName(was.instrument) + at +
                                   "; set the instrument at the loop start");
            }
            if (now.percussion != was.percussion) {
                Fail(now.line, where + "percussion mode is " + (now.percussion ? "on" : "off") +
                                   " for " + channel + at + ", unlike the first time");
            }
            Fail(now.line, where + channel + " plays with a level or feedback effect" + at +
                               " that differs from the first time; set the instrument or the "
                               "effect again at the loop start");
        }
    }

    // A note that still holds when the song jumps back rings on into the loop, unless the loop's
    // first row strikes, stops or re-instruments that channel.
    void CheckHeldNotes(const PlayerState& first, const PlayerState& back,
                        const PatternDef& pattern, int target) {
        for (int c = 0; c < kChannels; ++c) {
            if (back.held_note[c] == 0 || back.held_note[c] == first.held_note[c]) continue;
            if (pattern.channels[c][0].note != 0) continue;
            Fail(back.held_line[c],
                 "channel " + std::to_string(c + 1) + " still holds " +
                     NoteName(back.held_note[c] - 1) + " when the song loops back to position " +
                     std::to_string(target) + " ('" + order_[target].pattern + "'), where it " +
                     (first.held_note[c] == 0 ? "was silent"
                                              : "held " + NoteName(first.held_note[c] - 1)) +
                     " the first time; end it with '^'");
        }
    }

    bool Holds(int instrument) const {
        if (instrument >= static_cast<int>(instruments_.size())) return false;
        const Instrument& ins = instruments_[instrument];
        return ins.carrier.hold || (ins.additive && ins.modulator.hold);
    }

    bool Additive(int instrument) const {
        return instrument < static_cast<int>(instruments_.size()) &&
               instruments_[instrument].additive;
    }

    std::string_view source_;
    std::string file_name_;
    std::vector<std::string> lines_;
    std::size_t line_index_ = 0;

    std::string title_;
    int song_ticks_ = 0;  // 0: none given, the player's default of 2 stands
    int bar_rows_ = 16;
    bool percussion_ = false;
    std::map<std::string, int> channel_names_;
    std::vector<Instrument> instruments_;
    std::map<std::string, int> instrument_numbers_;
    std::optional<Instrument> instrument_;
    std::map<std::string, Phrase> phrases_;
    std::vector<PatternDef> patterns_;
    std::map<std::string, int> pattern_numbers_;
    std::optional<PatternDef> pattern_;
    std::vector<OrderEntry> order_;
    std::optional<int> loop_position_;
    int order_line_ = 0;
};

}  // namespace

CompiledTune CompileScore(std::string_view source, const std::string& file_name) {
    return Compiler(source, file_name).Run();
}

}  // namespace zarox::tunec
