// Brace expansion, which the shell does before anything else: a word such as {rm,-rf,~} or
// x{,.bak} becomes several words. A simple command with such a word is judged as the shell runs
// it and again with each expansion alone in the word's place; a word with more expansions than
// the review follows stands for a path outside the project.
#include "command_review_internal.h"

#include <cstring>

namespace pelko::native::review {

namespace {

// The most variants of one simple command that are judged.
constexpr std::size_t kBraceVariants = 8;

// Texts made by expansion, in one bounded buffer.
struct TextList {
    char bytes[kMaxLine];
    std::size_t used = 0;
    Text items[kMaxWords];
    std::size_t count = 0;

    bool add(Text a, Text b = {}, Text c = {}) {
        const std::size_t size = a.size() + b.size() + c.size();
        if (count == kMaxWords || size > kMaxLine - used)
            return false;
        char* out = bytes + used;
        for (const Text part : {a, b, c}) {
            if (!part.empty())
                std::memcpy(bytes + used, part.data(), part.size());
            used += part.size();
        }
        items[count++] = Text(out, size);
        return true;
    }
    bool holds(Text text) const {
        return !text.empty() && text.data() >= bytes && text.data() < bytes + kMaxLine;
    }
};

struct BraceSpan {
    bool found = false;
    std::size_t open = 0;
    std::size_t close = 0;
};

// The "}" that closes the "{" at `open`, or npos.
std::size_t matchingBrace(Text text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && --depth == 0)
            return i;
    }
    return Text::npos;
}

bool hasTopLevelComma(Text body) {
    int depth = 0;
    for (char c : body) {
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (c == ',' && depth == 0)
            return true;
    }
    return false;
}

// A number of at most nine digits, with an optional minus.
bool numberOf(Text text, long& value) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    return true;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A sequence {x..y} or {x..y..step} of numbers or of single letters.
struct Sequence {
    bool valid = false;
    bool letters = false;
    long from = 0, to = 0, step = 1;
    std::size_t width = 0; // zero-padded width, 0 for none
};

Sequence sequenceOf(Text body) {
    Sequence s;
    const std::size_t dots = body.find("..");
    if (dots == Text::npos)
        return s;
    const Text first = head(body, dots);
    Text rest = tail(body, dots + 2);
    Text last = rest;
    const std::size_t more = rest.find("..");
    if (more != Text::npos) {
        last = head(rest, more);
        if (!numberOf(tail(rest, more + 2), s.step))
            return s;
        if (s.step < 0)
            s.step = -s.step;
        if (s.step == 0)
            s.step = 1;
    }
    if (first.size() == 1 && last.size() == 1 && isLetter(first[0]) && isLetter(last[0])) {
        s.letters = true;
        s.from = first[0];
        s.to = last[0];
        s.valid = true;
        return s;
    }
    if (!numberOf(first, s.from) || !numberOf(last, s.to))
        return s;
    auto padded = [](Text t) {
        if (!t.empty() && t[0] == '-')
            t.remove_prefix(1);
        return t.size() > 1 && t[0] == '0';
    };
    if (padded(first) || padded(last))
        s.width = first.size() > last.size() ? first.size() : last.size();
    s.valid = true;
    return s;
}

// The first brace expression, as the shell finds it from the left.
BraceSpan findBrace(Text text) {
    for (std::size_t open = text.find('{'); open != Text::npos; open = text.find('{', open + 1)) {
        if (open > 0 && text[open - 1] == '$')
            continue;
        const std::size_t close = matchingBrace(text, open);
        if (close == Text::npos)
            return {};
        const Text body(text.data() + open + 1, close - open - 1);
        if (hasTopLevelComma(body) || sequenceOf(body).valid)
            return BraceSpan{true, open, close};
    }
    return {};
}

// One number of a sequence, as the shell writes it.
Text numberText(long value, std::size_t width, char (&buffer)[24]) {
    char digits[24];
    std::size_t n = 0;
    const bool negative = value < 0;
    unsigned long v =
        negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    std::size_t out = 0;
    if (negative)
        buffer[out++] = '-';
    for (std::size_t pad = n + (negative ? 1 : 0); pad < width && out < 12; ++pad)
        buffer[out++] = '0';
    while (n > 0)
        buffer[out++] = digits[--n];
    return Text(buffer, out);
}

// Writes the alternatives of the expression at `span`, each between its prefix and suffix.
bool addAlternatives(Text text, const BraceSpan& span, TextList& out) {
    const Text prefix = head(text, span.open);
    const Text suffix = tail(text, span.close + 1);
    const Text body(text.data() + span.open + 1, span.close - span.open - 1);
    if (hasTopLevelComma(body)) {
        int depth = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= body.size(); ++i) {
            const char c = i < body.size() ? body[i] : ',';
            if (c == '{')
                ++depth;
            else if (c == '}')
                --depth;
            if (c != ',' || depth != 0)
                continue;
            if (!out.add(prefix, Text(body.data() + start, i - start), suffix))
                return false;
            start = i + 1;
        }
        return true;
    }
    const Sequence s = sequenceOf(body);
    const long span_ = s.to >= s.from ? s.to - s.from : s.from - s.to;
    if (span_ / s.step + 1 > static_cast<long>(kMaxWords))
        return false;
    for (long v = s.from;; v += s.to >= s.from ? s.step : -s.step) {
        if ((s.to >= s.from && v > s.to) || (s.to < s.from && v < s.to))
            break;
        char buffer[24];
        const char letter = static_cast<char>(v);
        const Text value = s.letters ? Text(&letter, 1) : numberText(v, s.width, buffer);
        if (!out.add(prefix, value, suffix))
            return false;
    }
    return true;
}

// The expansions of `text` added to `out`; false (and `out` as it was) when there are more than
// the review follows.
bool expandBraces(Text text, TextList& out) {
    TextList first, second;
    TextList* from = &first;
    TextList* to = &second;
    if (!from->add(text))
        return false;
    for (int round = 0; round < 16; ++round) {
        to->used = 0;
        to->count = 0;
        bool changed = false;
        for (std::size_t i = 0; i < from->count; ++i) {
            const BraceSpan span = findBrace(from->items[i]);
            changed = changed || span.found;
            if (span.found ? !addAlternatives(from->items[i], span, *to) : !to->add(from->items[i]))
                return false;
        }
        if (!changed) {
            const std::size_t count = out.count, used = out.used;
            for (std::size_t i = 0; i < to->count; ++i) {
                if (!out.add(to->items[i])) {
                    out.count = count;
                    out.used = used;
                    return false;
                }
            }
            return true;
        }
        TextList* swap = from;
        from = to;
        to = swap;
    }
    return false;
}

// Whether a word holds a brace expression outside its quotes.
bool hasBraces(const ReviewWord& word) {
    const Text raw = word.raw;
    if (raw.find('{') == Text::npos)
        return false;
    if (word.text.data() == raw.data())
        return findBrace(raw).found;
    // Quoted bytes cannot take part: they are masked before the search.
    char masked[kMaxLine];
    const std::size_t n = raw.size() < kMaxLine ? raw.size() : kMaxLine;
    char quote = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = raw[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (quote == '"' && c == '\\' && i + 1 < n)
                masked[i++] = 'x';
            masked[i] = 'x';
        } else if (c == '\'' || c == '"') {
            quote = c;
            masked[i] = 'x';
        } else if (c == '\\') {
            masked[i] = 'x';
            if (i + 1 < n)
                masked[++i] = 'x';
        } else {
            masked[i] = c;
        }
    }
    return findBrace(Text(masked, n)).found;
}

// The words of each original word among the expanded ones.
struct WordSpan {
    std::size_t first = 0;
    std::size_t count = 0;
    bool braced = false;
    bool unknown = false;
};

ReviewVerdict classifyBraced(Words words, ReviewContext& context, int depth,
                             ReviewLineState& state) {
    TextList store;
    ReviewWord expanded[kMaxWords];
    WordSpan spans[kMaxWords];
    std::size_t n = 0;
    for (std::size_t i = 0; i < words.count; ++i) {
        const ReviewWord& w = words[i];
        WordSpan& span = spans[i];
        span.first = n;
        if (!hasBraces(w)) {
            if (n == kMaxWords)
                return verdictOf(reasons::kTooComplex);
            expanded[n++] = w;
            span.count = 1;
            continue;
        }
        span.braced = true;
        const std::size_t before = store.count;
        const bool followed = w.text.data() == w.raw.data() && expandBraces(w.text, store) &&
                              n + store.count - before <= kMaxWords;
        if (!followed) {
            // More than the review follows: a path outside the project.
            store.count = before;
            span.unknown = true;
            if (n == kMaxWords || !store.add("~"))
                return verdictOf(reasons::kTooComplex);
        }
        for (std::size_t k = before; k < store.count; ++k)
            expanded[n++] = ReviewWord{store.items[k], store.items[k], 0};
        span.count = store.count - before;
    }
    auto dropped = [&](ReviewVerdict verdict) {
        if (verdict && store.holds(verdict.subject))
            verdict.subject = {};
        return verdict;
    };
    // A program named by an expansion the review does not follow cannot be read.
    const UnwrapOutcome unwrapped = unwrapCommand(Words{expanded, n});
    for (std::size_t i = 0; i < words.count; ++i) {
        if (spans[i].unknown && (!unwrapped.hasCommand || spans[i].first <= unwrapped.commandIndex))
            return verdictOf(reasons::kUnreadable);
    }
    const ReviewContext contextBefore = context;
    const ReviewLineState stateBefore = state;
    ReviewVerdict verdict = classifySimpleCommand(Words{expanded, n}, context, depth, state);
    if (store.holds(context.currentDirectory)) {
        // A directory named by expansion is not kept past this command.
        context.currentDirectory = {};
        context.outsideDirectory = true;
    }
    if (verdict)
        return dropped(verdict);
    // Each expansion alone in its word's place, its effects not kept: the k-th variant puts
    // the k-th expansion of every braced word (its last, when it has fewer) in the word's place,
    // so every expansion is judged where the word stands. The shell itself runs the expanded
    // command judged above; the variants are a bounded second look.
    std::size_t most = 0;
    for (std::size_t i = 0; i < words.count; ++i) {
        if (spans[i].braced && spans[i].count > most)
            most = spans[i].count;
    }
    ReviewWord variant[kMaxWords];
    for (std::size_t k = 0; k < most && k < kBraceVariants; ++k) {
        std::size_t m = 0;
        for (std::size_t i = 0; i < words.count; ++i) {
            if (!spans[i].braced) {
                variant[m++] = expanded[spans[i].first];
            } else if (spans[i].count > 0) {
                const std::size_t pick = k < spans[i].count ? k : spans[i].count - 1;
                variant[m++] = expanded[spans[i].first + pick];
            }
        }
        ReviewContext copy = contextBefore;
        copy.directoryStore = nullptr;
        ReviewLineState copied = stateBefore;
        verdict = classifySimpleCommand(Words{variant, m}, copy, depth, copied);
        if (verdict)
            return dropped(verdict);
    }
    return {};
}

} // namespace

ReviewVerdict classifyExpanded(Words words, ReviewContext& context, int depth,
                               ReviewLineState& state) {
    for (std::size_t i = 0; i < words.count; ++i) {
        if (hasBraces(words[i]))
            return classifyBraced(words, context, depth, state);
    }
    return classifySimpleCommand(words, context, depth, state);
}

} // namespace pelko::native::review
