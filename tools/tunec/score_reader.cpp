/*
 * Turns score text into a Score with a line-driven state machine. Run splits the text and hands
 * the lines in order to StatementLine, which passes them to the open instrument or pattern if
 * there is one and otherwise reads them as top-level statements. A finished block moves into
 * score_ at its 'end', so a line can refer to instruments and base patterns that ended above it.
 * Phrases stay token trees until a pattern line uses them, when Expand flattens them into cells.
 * The first fault throws, so a partly read Score is not returned.
 */
#include "score_reader.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "score_compiler.h"
#include "score_tokens.h"

namespace zarox::tunec {

namespace {

// Phrase names are looked up at expansion, so a phrase can name itself; this bound ends such a
// recursion with an error at the line that used it. Sixteen phrases nested in one another still
// expand, a seventeenth is refused.
constexpr int kMaxPhraseDepth = 16;
constexpr int kNoteCount = hsc::kNoteCount;

// A phrase is kept as unexpanded nodes because its cells depend on the place of use: the
// transposition, the bar position and the line number all come from there.
struct Phrase {
    std::vector<Node> nodes;
    int line = 0;
};

// The pattern being read, with what only reading needs.
struct OpenPattern {
    Pattern pattern;
    std::array<bool, kChannels> written{};  // given in this pattern (not only copied)
    // The line that last added cells to each channel, so that a wrong row count is reported there.
    // It starts as the pattern's header line, which covers channels that were only copied.
    std::array<int, kChannels> last_line{};
};

// The instrument being read.
struct OpenInstrument {
    Instrument instrument;
    bool has_modulator = false;
    bool has_carrier = false;
    std::set<std::string> keys_seen;  // "carrier.level" etc., to refuse a key given twice
};

// The result is a view into the caller's text. The casts to unsigned char matter here and below,
// as std::isspace is undefined for negative char values.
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
        // With trailing blanks the last pass finds no word, so the test keeps empty strings out of
        // the result.
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// A comment starts at '#' at the start of a line or after blank space, outside quotes, so
// that sharps ("c#4") stay part of their token.
std::string_view StripComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        // A quote that is not closed leaves the rest of the line quoted, so a later '#' on it does
        // not start a comment.
        if (ch == '"') quoted = !quoted;
        if (ch == '#' && !quoted &&
            (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            return line.substr(0, i);
        }
    }
    return line;
}

// At most one of instrument_ and pattern_ is set: both are opened from top-level statements, which
// StatementLine reaches only while neither is open.
class ScoreReader {
  public:
    ScoreReader(std::string_view source, const std::string& file_name)
        : source_(source), file_name_(file_name) {}

    // Works once per reader, since score_ is moved out at the end.
    Score Run() {
        SplitLines();
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            StatementLine(static_cast<int>(i) + 1, lines_[i]);
        }
        // A block still open after the last line is reported at its header line, where the missing
        // 'end' is easier to trace than at the end of the text.
        if (instrument_) {
            Fail(instrument_->instrument.line,
                 "instrument '" + instrument_->instrument.name + "' has no 'end'");
        }
        if (pattern_) {
            Fail(pattern_->pattern.line, "pattern '" + pattern_->pattern.name + "' has no 'end'");
        }
        score_.line_count = static_cast<int>(lines_.size());
        return std::move(score_);
    }

  private:
    // Being noreturn lets value-returning methods such as YesNo end in a call to it, and lets
    // callers use a checked value straight after the test.
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ScoreError(file_name_, line, message);
    }

    void SplitLines() {
        std::size_t start = 0;
        // The test is <= so that text after the last newline, even if empty, counts as a line:
        // "a\nb\n" gives three lines, an empty source gives one. Line numbers in messages are the
        // index in lines_ plus one.
        while (start <= source_.size()) {
            std::size_t end = source_.find('\n', start);
            if (end == std::string_view::npos) end = source_.size();
            std::string_view line = source_.substr(start, end - start);
            // Accepts CRLF line ends; only one '\r' goes, and Trim would drop others at the end as
            // blanks.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.emplace_back(line);
            start = end + 1;
        }
    }

    int Number(int line, std::string_view text, const std::string& what, int low, int high) {
        return WholeNumber(file_name_, line, text, what, low, high);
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
        // An open block takes the line before any keyword is looked at, so blocks cannot nest and
        // a 'pattern' line inside an instrument is read as a faulty instrument line.
        if (instrument_) return InstrumentLine(line, text, *instrument_);
        if (pattern_) return PatternLine(line, text, *pattern_);

        std::vector<std::string> words = SplitWords(text);
        // Trimmed text that is not empty holds at least one word, so words[0] exists.
        const std::string& keyword = words[0];
        if (keyword == "title") {
            // The title is cut from the text instead of the words, which keeps runs of blanks
            // inside the quotes as written.
            std::string_view rest = Trim(text.substr(keyword.size()));
            // The size test refuses a lone quote, which would otherwise pass as both the opening
            // and the closing one.
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
                Fail(line, "title must be given in double quotes");
            }
            score_.title = std::string(rest.substr(1, rest.size() - 2));
        } else if (keyword == "ticks") {
            if (words.size() != 2 && words.size() != 3) {
                Fail(line, "expected 'ticks N' or 'ticks N M'");
            }
            score_.song_ticks = Number(line, words[1], "ticks", 1, hsc::kMaxTicks);
            if (words.size() == 3) {
                score_.song_odd_ticks = Number(line, words[2], "ticks", 1, hsc::kMaxTicks);
            }
        } else if (keyword == "bar") {
            if (words.size() != 2) Fail(line, "expected 'bar N'");
            // Takes effect for the pattern lines that follow. Bar lines inside a phrase are tested
            // against the value in force where the phrase is used, not where it is defined.
            bar_rows_ = Number(line, words[1], "bar", 1, kRows);
        } else if (keyword == "percussion") {
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
                Fail(line, "expected 'percussion on' or 'percussion off'");
            }
            score_.percussion = words[1] == "on";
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
        // Scores number channels from 1, the arrays from 0: 'channel 3 bass' stores 2. A channel
        // may have several names, but a name stands for one channel.
        channel_names_[words[2]] = channel - 1;
    }

    void InstrumentStatement(int line, const std::vector<std::string>& words) {
        if (words.size() != 2 || !IsName(words[1])) Fail(line, "expected 'instrument name'");
        // A negative number means the name is unknown. Instruments join score_ at their 'end', and
        // their position in the list is the number that cells refer to, so the order must not
        // change afterwards.
        if (score_.InstrumentNumber(words[1]) >= 0) {
            Fail(line, "instrument '" + words[1] + "' is already defined");
        }
        if (score_.instruments.size() >= hsc::kInstrumentCount) {
            Fail(line, "more than 128 instruments");
        }
        instrument_ = OpenInstrument{};
        instrument_->instrument.name = words[1];
        instrument_->instrument.line = line;
    }

    // A line inside the open instrument `open` (instrument_).
    void InstrumentLine(int line, std::string_view text, OpenInstrument& open) {
        std::vector<std::string> words = SplitWords(text);
        Instrument& ins = open.instrument;
        if (words.size() == 1 && words[0] == "end") {
            if (!open.has_modulator) Fail(line, "instrument '" + ins.name + "' has no modulator");
            if (!open.has_carrier) Fail(line, "instrument '" + ins.name + "' has no carrier");
            score_.instruments.push_back(std::move(ins));
            // This destroys the object that `open` and `ins` refer to, so neither may be touched
            // after it.
            instrument_.reset();
            return;
        }
        // A null op means the line's keys belong to the instrument as a whole.
        Operator* op = nullptr;
        std::string prefix;
        std::size_t first = 0;
        if (words[0] == "modulator" || words[0] == "carrier") {
            op = words[0] == "modulator" ? &ins.modulator : &ins.carrier;
            (words[0] == "modulator" ? open.has_modulator : open.has_carrier) = true;
            // The prefix keeps the two operators' keys apart in keys_seen: "modulator.level" and
            // "carrier.level" may both be given, while a second "carrier.level" is refused even on
            // another line.
            prefix = words[0] + ".";
            first = 1;
        }
        for (std::size_t i = first; i < words.size(); ++i) {
            // The first '=' splits the word; a further one stays in the value and fails that
            // field's check.
            std::size_t equals = words[i].find('=');
            if (equals == std::string::npos) {
                Fail(line, "expected key=value, not '" + words[i] + "'");
            }
            std::string key = words[i].substr(0, equals);
            std::string value = words[i].substr(equals + 1);
            if (!open.keys_seen.insert(prefix + key).second) {
                Fail(line, "'" + prefix + key + "' is given twice");
            }
            if (op) {
                OperatorKey(line, *op, key, value);
            } else {
                ChannelKey(line, ins, key, value);
            }
        }
    }

    // The limits follow the width of the fields: 15 fills four bits, 63 six and 3 two. Fields that
    // are not given keep the defaults of Operator.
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

    // Reached for lines that do not begin with an operator name, hence the hint in the last
    // message for someone who left that word out.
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
        // The tokens are parsed now, so instruments they name must already have ended. Phrases
        // they name may come later, as Expand looks those up.
        phrase.nodes = ReadTokens(file_name_, line, rest, score_);
        phrases_[words[1]] = std::move(phrase);
    }

    void PatternStatement(int line, const std::vector<std::string>& words) {
        if (words.size() < 2 || !IsName(words[1])) Fail(line, "expected 'pattern name'");
        if (score_.PatternNumber(words[1]) >= 0) {
            Fail(line, "pattern '" + words[1] + "' is already defined");
        }
        OpenPattern open;
        Pattern& pattern = open.pattern;
        pattern.name = words[1];
        pattern.line = line;
        // These flags let 'rows=' and 'ticks=' win over the values copied by 'from' on either side
        // of it: 'rows=32 from a' and 'from a rows=32' both give 32 rows.
        bool rows_given = false;
        bool ticks_given = false;
        for (std::size_t i = 2; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word == "from") {
                if (i + 1 >= words.size()) Fail(line, "'from' needs a pattern name");
                // The base has to be a finished pattern, so a pattern cannot be copied from
                // itself.
                const int found = score_.PatternNumber(words[i + 1]);
                if (found < 0) Fail(line, "unknown pattern '" + words[i + 1] + "' after 'from'");
                const Pattern& base = score_.patterns[static_cast<std::size_t>(found)];
                // Copied channels keep the base's length. If 'rows=' differs from it, each
                // non-empty copied channel must be written anew, or EndPattern refuses the row
                // count.
                pattern.channels = base.channels;
                if (!rows_given) pattern.rows = base.rows;
                if (!ticks_given) {
                    pattern.ticks = base.ticks;
                    pattern.odd_ticks = base.odd_ticks;
                }
                ++i;
            } else if (word.rfind("rows=", 0) == 0) {
                pattern.rows = Number(line, word.substr(5), "rows", 1, kRows);
                rows_given = true;
            } else if (word.rfind("ticks=", 0) == 0) {
                const std::string value = word.substr(6);
                // "6,5" gives ticks 6 and odd_ticks 5; without a comma the whole value goes to
                // ticks, as substr accepts npos as its count.
                const std::size_t comma = value.find(',');
                pattern.ticks = Number(line, value.substr(0, comma), "ticks", 1, hsc::kMaxTicks);
                if (comma != std::string::npos) {
                    pattern.odd_ticks =
                        Number(line, value.substr(comma + 1), "ticks", 1, hsc::kMaxTicks);
                }
                ticks_given = true;
            } else {
                Fail(line, "unknown pattern option '" + word + "'");
            }
        }
        open.last_line.fill(line);
        pattern_ = std::move(open);
    }

    // A line inside the open pattern `open` (pattern_).
    void PatternLine(int line, std::string_view text, OpenPattern& open) {
        Pattern& pattern = open.pattern;
        if (text == "end") return EndPattern(line, open);
        // The first colon ends the channel part; later ones belong to note lengths, as in '1: c4:8
        // e4:8'.
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            Fail(line, "expected 'channel: tokens' or 'end'");
        }
        std::string head(Trim(text.substr(0, colon)));
        int channel = -1;
        // A number is tried before a name. The two cannot clash, because IsName refuses a leading
        // digit or minus sign.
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
        std::vector<Node> nodes = ReadTokens(file_name_, line, text.substr(colon + 1), score_);
        std::vector<Cell>& cells = pattern.channels[channel];
        // Further lines for the same channel append, so a long channel can be split over several
        // lines. A line with no tokens after the colon empties a copied channel, which EndPattern
        // then fills with blank rows.
        if (!open.written[channel]) {
            cells.clear();  // the first line replaces what 'from' copied
            open.written[channel] = true;
        }
        Expand(line, nodes, 0, 0, channel, cells, pattern.rows);
        open.last_line[channel] = line;
    }

    void EndPattern(int line, OpenPattern& open) {
        Pattern& pattern = open.pattern;
        for (int c = 0; c < kChannels; ++c) {
            std::vector<Cell>& cells = pattern.channels[c];
            if (cells.empty()) {
                // A channel without cells is silent for the whole pattern. Its blank cells carry
                // the line of 'end', having no line of their own.
                cells.assign(pattern.rows, Cell{0, 0, line});
            } else if (static_cast<int>(cells.size()) != pattern.rows) {
                Fail(open.last_line[c], "channel " + std::to_string(c + 1) + " has " +
                                            std::to_string(cells.size()) + " rows, pattern '" +
                                            pattern.name + "' has " + std::to_string(pattern.rows));
            }
        }
        score_.patterns.push_back(std::move(pattern));
        // `open` refers to the object held by pattern_, so it is gone after this.
        pattern_.reset();
    }

    void OrderStatement(int line, const std::vector<std::string>& words) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            // The number of entries so far is the index of the next one: 'order a b loop c' stores
            // 2, the position of c. As the word is taken here, a pattern named loop could not be
            // put in the order.
            if (words[i] == "loop") {
                if (score_.loop_position) Fail(line, "the order has more than one 'loop'");
                score_.loop_position = static_cast<int>(score_.order.size());
                score_.order_line = line;
                continue;
            }
            // Names are stored unchecked with their line, so the order may stand above the
            // patterns it lists. Several 'order' lines add to one list.
            score_.order.push_back(OrderEntry{words[i], line});
        }
        // The line of 'loop' wins over this one; without a loop the first 'order' line is kept.
        if (!score_.order_line) score_.order_line = line;
    }

    // Appends the cells of `nodes` to one channel of the open pattern.
    void Expand(int line, const std::vector<Node>& nodes, int transpose, int depth, int channel,
                std::vector<Cell>& cells, int rows) {
        for (const Node& node : nodes) {
            switch (node.kind) {
                case NodeKind::kBar:
                    // Rows count from the start of the channel, not of the line or phrase. With
                    // 16-row bars a bar line passes after 0, 16 or 32 rows and fails after 30. It
                    // adds no cell itself.
                    if (cells.size() % static_cast<std::size_t>(bar_rows_) != 0) {
                        Fail(line, "bar line after row " + std::to_string(cells.size()) +
                                       " of channel " + std::to_string(channel + 1) +
                                       " is not at the end of a bar (bars have " +
                                       std::to_string(bar_rows_) + " rows)");
                    }
                    break;
                case NodeKind::kGroup:
                    // The children are expanded afresh in each round, so a bar line in the group
                    // must fit every time. The depth stays as it is, because a group cannot
                    // contain itself.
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
                    // Transpositions add up: '$a+3' inside a phrase used as '$b-5' moves a's notes
                    // by -2. The line passed on is that of the pattern, so faults and cells point
                    // at the use, not at the 'define'.
                    Expand(line, found->second.nodes, transpose + node.transpose, depth + 1,
                           channel, cells, rows);
                    break;
                }
                case NodeKind::kCell: {
                    // Note 0 means no note, so an empty item leaves the cell blank apart from its
                    // effect.
                    Cell cell{0, node.effect, line};
                    if (node.item == Item::kKeyOff) {
                        cell.note = hsc::kNoteKeyOff;
                    } else if (node.item == Item::kInstrument) {
                        cell.note = hsc::kNoteInstrument;
                        // An instrument change puts the instrument number in the effect byte,
                        // which is why the token reader refuses an effect beside it.
                        cell.effect = static_cast<std::uint8_t>(node.value);
                    } else if (node.item == Item::kNote) {
                        // Only the sum is tested, so transpositions may cancel out on the way.
                        // Key-offs and instrument changes are not moved.
                        int note = node.value + transpose;
                        if (note < 0 || note >= kNoteCount) {
                            Fail(line, "'" + node.text + "' moved by " + std::to_string(transpose) +
                                           " semitones leaves c0 to b7");
                        }
                        // Stored one higher since 0 is taken: c4 is 48 and becomes 49, and with
                        // '+2' it is 50 and becomes 51.
                        cell.note = static_cast<std::uint8_t>(note + 1);
                    }
                    cells.push_back(cell);
                    // The length includes the token's own row, so 'c4:4' adds one cell with the
                    // note and three blank ones. The effect stays on the first row.
                    for (int r = 1; r < node.length; ++r) cells.push_back(Cell{0, 0, line});
                    // Testing after each token stops nested repeats as soon as they overrun,
                    // instead of building all their cells first.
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

    // A view, so the caller's text must outlive the reader; ReadScore finishes within one call.
    std::string_view source_;
    std::string file_name_;
    std::vector<std::string> lines_;

    Score score_;
    // Bar length until a 'bar' statement changes it.
    int bar_rows_ = 16;
    // Holds channel indexes from 0.
    std::map<std::string, int> channel_names_;
    std::optional<OpenInstrument> instrument_;
    std::map<std::string, Phrase> phrases_;
    std::optional<OpenPattern> pattern_;
};

}  // namespace

Score ReadScore(std::string_view source, const std::string& file_name) {
    return ScoreReader(source, file_name).Run();
}

}  // namespace zarox::tunec
