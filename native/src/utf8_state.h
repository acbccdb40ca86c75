#pragma once

// The UTF-8 state machine the validators share: `utf8_valid` over long texts (with its ASCII
// runs) and `utf8_valid_short` for the few bytes of a cell or a name, inlined where it is used.
#include <cstddef>
#include <cstdint>

namespace pelko::native {

// UTF-8 as a state machine over byte classes: each byte moves the state by two table reads,
// without the branches of decoding a code point. It accepts what RFC 3629 does: no overlong
// forms, no surrogates, nothing above U+10FFFF. The states are those still owing continuation
// bytes, three of them (after E0, ED, F0 and F4) narrowing the first one's range.
enum Utf8State : std::uint8_t {
    kUtf8Accept,
    kUtf8Reject,
    kNeedOne,
    kNeedTwo,
    kNeedThree,
    kAfterE0, // A0..BF, then one more
    kAfterED, // 80..9F, then one more
    kAfterF0, // 90..BF, then two more
    kAfterF4, // 80..8F, then two more
    kStates
};

enum Utf8Class : std::uint8_t {
    kAscii,
    kCont80, // 80..8F
    kCont90, // 90..9F
    kContA0, // A0..BF
    kBad,    // C0, C1, F5..FF
    kLead2,  // C2..DF
    kLeadE0,
    kLead3, // E1..EC, EE, EF
    kLeadED,
    kLeadF0,
    kLead4, // F1..F3
    kLeadF4,
    kClasses
};

constexpr Utf8Class utf8ClassOf(unsigned b) {
    if (b < 0x80)
        return kAscii;
    if (b < 0x90)
        return kCont80;
    if (b < 0xa0)
        return kCont90;
    if (b < 0xc0)
        return kContA0;
    if (b < 0xc2)
        return kBad;
    if (b < 0xe0)
        return kLead2;
    if (b == 0xe0)
        return kLeadE0;
    if (b == 0xed)
        return kLeadED;
    if (b < 0xf0)
        return kLead3;
    if (b == 0xf0)
        return kLeadF0;
    if (b < 0xf4)
        return kLead4;
    if (b == 0xf4)
        return kLeadF4;
    return kBad;
}

constexpr Utf8State utf8Next(Utf8State state, Utf8Class c) {
    const bool cont = c == kCont80 || c == kCont90 || c == kContA0;
    switch (state) {
    case kUtf8Accept:
        switch (c) {
        case kAscii:
            return kUtf8Accept;
        case kLead2:
            return kNeedOne;
        case kLeadE0:
            return kAfterE0;
        case kLead3:
            return kNeedTwo;
        case kLeadED:
            return kAfterED;
        case kLeadF0:
            return kAfterF0;
        case kLead4:
            return kNeedThree;
        case kLeadF4:
            return kAfterF4;
        default:
            return kUtf8Reject;
        }
    case kNeedOne:
        return cont ? kUtf8Accept : kUtf8Reject;
    case kNeedTwo:
        return cont ? kNeedOne : kUtf8Reject;
    case kNeedThree:
        return cont ? kNeedTwo : kUtf8Reject;
    case kAfterE0:
        return c == kContA0 ? kNeedOne : kUtf8Reject;
    case kAfterED:
        return c == kCont80 || c == kCont90 ? kNeedOne : kUtf8Reject;
    case kAfterF0:
        return c == kCont90 || c == kContA0 ? kNeedTwo : kUtf8Reject;
    case kAfterF4:
        return c == kCont80 ? kNeedTwo : kUtf8Reject;
    default:
        return kUtf8Reject;
    }
}

struct Utf8Tables {
    std::uint8_t classOf[256];
    std::uint8_t next[kStates][kClasses];
};

constexpr Utf8Tables makeUtf8Tables() {
    Utf8Tables t{};
    for (unsigned b = 0; b < 256; ++b)
        t.classOf[b] = utf8ClassOf(b);
    for (unsigned s = 0; s < kStates; ++s)
        for (unsigned c = 0; c < kClasses; ++c)
            t.next[s][c] = utf8Next(static_cast<Utf8State>(s), static_cast<Utf8Class>(c));
    return t;
}

inline constexpr Utf8Tables kUtf8 = makeUtf8Tables();

inline std::uint8_t utf8_step(std::uint8_t state, std::uint8_t byte) {
    return kUtf8.next[state][kUtf8.classOf[byte]];
}

// For the few bytes of a cell or a name: two- and three-byte characters, the common ones, are
// checked in place by their ranges, so that the bytes of one character do not wait on each other;
// four-byte ones and refusals go through the state machine.
inline bool utf8_valid_short(const std::uint8_t* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t left = length - i;
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || (text[i + 1] & 0xC0) != 0x80)
                return false;
            i += 2;
            continue;
        }
        if ((lead & 0xF0) == 0xE0) {
            if (left < 3)
                return false;
            // After E0 the second byte is A0 to BF (no overlong form), after ED 80 to 9F (no
            // surrogate).
            const std::uint8_t second = text[i + 1];
            const std::uint8_t least = lead == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t most = lead == 0xED ? 0x9F : 0xBF;
            if (second < least || second > most || (text[i + 2] & 0xC0) != 0x80)
                return false;
            i += 3;
            continue;
        }
        std::uint8_t state = utf8_step(kUtf8Accept, lead);
        for (++i; state != kUtf8Accept; ++i) {
            if (state == kUtf8Reject || i == length)
                return false;
            state = utf8_step(state, text[i]);
        }
    }
    return true;
}

} // namespace pelko::native
