// Pairing words. The list and its order are fixed for good: every device and every host must
// show the same word for the same index, so a word is never changed, moved or removed.
#include "common.h"

#include <pelko/pairing.h>
#include <sodium.h>

namespace {

// Exactly 256 words, so any digest byte is a valid index without a range check or modulo. A row
// holds up to 8 letters plus the terminating zero.
constexpr char kWords[PELKO_PAIRING_WORD_COUNT][9] = {
    "gazelle", "urchin",   "silver",  "donkey",  "cradle",  "biscuit", "lotus",   "umbrella",
    "guitar",  "pebble",   "sled",    "butter",  "sunset",  "shell",   "rabbit",  "sugar",
    "cobra",   "honey",    "saddle",  "heron",   "glacier", "chess",   "river",   "bonnet",
    "oatmeal", "zephyr",   "marsh",   "apple",   "cabin",   "pillow",  "tango",   "melon",
    "peach",   "llama",    "plum",    "tractor", "flint",   "violet",  "winter",  "onion",
    "jigsaw",  "island",   "magnet",  "lobster", "spider",  "leopard", "arrow",   "velvet",
    "mango",   "shadow",   "crayon",  "kettle",  "hornet",  "kayak",   "swan",    "marble",
    "koala",   "starling", "window",  "panda",   "goblet",  "globe",   "summit",  "cactus",
    "bucket",  "nickel",   "fox",     "yacht",   "harbor",  "feather", "falcon",  "beacon",
    "tomato",  "delta",    "horizon", "desert",  "squid",   "toast",   "hollow",  "maple",
    "blanket", "badge",    "zebra",   "mirror",  "satin",   "castle",  "turtle",  "autumn",
    "raven",   "topaz",    "yarrow",  "orchid",  "jacket",  "valley",  "nova",    "quill",
    "fiddle",  "cedar",    "timber",  "ivory",   "needle",  "fern",    "kitten",  "hammer",
    "breeze",  "opal",     "candle",  "lantern", "storm",   "citrus",  "hazel",   "monkey",
    "gravel",  "garlic",   "stable",  "mitten",  "beetle",  "saffron", "meadow",  "alpine",
    "banjo",   "yogurt",   "daisy",   "dragon",  "basket",  "bamboo",  "kiwi",    "cotton",
    "tundra",  "pepper",   "cherry",  "button",  "anchor",  "cuckoo",  "muffin",  "carpet",
    "forest",  "jaguar",   "sage",    "engine",  "meteor",  "juniper", "echo",    "pasta",
    "ferry",   "thunder",  "coral",   "clover",  "walnut",  "dolphin", "rover",   "oyster",
    "puzzle",  "pine",     "ocean",   "piano",   "bloom",   "scarf",   "lagoon",  "brook",
    "berry",   "vortex",   "quince",  "orbit",   "jelly",   "lemon",   "radar",   "cricket",
    "pigeon",  "mint",     "tiger",   "olive",   "laurel",  "jungle",  "thistle", "pocket",
    "walrus",  "garden",   "pumpkin", "wombat",  "jasmine", "glider",  "lizard",  "moose",
    "bubble",  "canyon",   "cobalt",  "ginger",  "teapot",  "pickle",  "badger",  "prism",
    "sparrow", "grape",    "eagle",   "igloo",   "willow",  "crane",   "sketch",  "dune",
    "granite", "barley",   "paddle",  "amber",   "orca",    "spruce",  "paper",   "elbow",
    "salmon",  "oasis",    "comet",   "volcano", "nutmeg",  "ladder",  "parrot",  "ribbon",
    "wizard",  "lily",     "crystal", "thimble", "waffle",  "reef",    "dagger",  "fossil",
    "acorn",   "kernel",   "poppy",   "aspen",   "linen",   "nectar",  "tulip",   "copper",
    "carbon",  "planet",   "drum",    "tablet",  "noodle",  "mosaic",  "radish",  "quartz",
    "flame",   "dancer",   "fable",   "birch",   "stone",   "circle",  "emerald", "harp",
    "ember",   "bridge",   "otter",   "locket",  "rocket",  "bronze",  "robin",   "camel",
};

// Hashed ahead of the keys so that this digest differs from a plain hash of the same two keys.
// Changing a single character changes the words shown for every pair of keys.
constexpr char kLabel[] = "pelko-pairing-words-v1";
static_assert(sizeof kLabel - 1 == 22);

// Runs at compile time. It also catches a table with too few words, because the unfilled rows are
// empty and fail the minimum of 3 letters.
constexpr bool words_fit() {
    for (const auto& word : kWords) {
        std::size_t n = 0;
        while (word[n] != 0) {
            if (word[n] < 'a' || word[n] > 'z')
                return false;
            ++n;
        }
        // The upper bound of 8 is what makes the output size work: four words of 8 letters and
        // three spaces come to 35 bytes, the size of `out`.
        if (n < 3 || n > 8)
            return false;
    }
    return true;
}
static_assert(words_fit(), "every pairing word is 3 to 8 lower-case letters");

std::size_t word_length(const char* word) {
    std::size_t n = 0;
    while (word[n] != 0)
        ++n;
    return n;
}

} // namespace

using namespace pelko::native;

// Turns two 32-byte keys into four words separated by single spaces. The text gets no terminating
// zero, so the caller must rely on `*out_length`. A refused call writes neither the text nor the
// length.
extern "C" pelko_status pelko_pairing_words(const uint8_t key_a[32], const uint8_t key_b[32],
                                            uint8_t out[35], ptrdiff_t* out_length) {
    if (key_a == nullptr || key_b == nullptr || out == nullptr || out_length == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    // The text may not share memory with the keys, which would be overwritten by it, nor with
    // `out_length`, whose final store would damage the letters. The two keys are not compared with
    // each other, so passing the same one twice is allowed.
    if (overlaps(key_a, 32, out, PELKO_PAIRING_WORDS_MAX) ||
        overlaps(key_b, 32, out, PELKO_PAIRING_WORDS_MAX) ||
        overlaps(out_length, sizeof *out_length, out, PELKO_PAIRING_WORDS_MAX)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint8_t digest[32];
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    crypto_hash_sha256_update(&hash, reinterpret_cast<const std::uint8_t*>(kLabel),
                              sizeof kLabel - 1);
    // The order of the keys matters: swapping them gives another digest and so other words. Both
    // sides must agree on which key goes first.
    crypto_hash_sha256_update(&hash, key_a, 32);
    crypto_hash_sha256_update(&hash, key_b, 32);
    crypto_hash_sha256_final(&hash, digest);
    std::size_t n = 0;
    // Only the first four digest bytes are used, one per word, which gives 32 bits to compare.
    // Bytes 0, 1, 7 and 255 give "gazelle urchin umbrella camel" with a length of 29. Equal bytes
    // repeat the same word, and repeats are kept.
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            out[n++] = ' ';
        const char* word = kWords[digest[i]];
        std::size_t length = word_length(word);
        std::memcpy(out + n, word, length);
        n += length;
    }
    wipe(digest, sizeof digest);
    *out_length = static_cast<ptrdiff_t>(n);
    return PELKO_OK;
}

// Looks up one word by index, for example 255 for "camel" with length 5. The pointer leads into
// the constant table, so the caller must not free or modify it. The word ends in a zero that the
// length does not count.
extern "C" pelko_status pelko_pairing_word(uint32_t index, const char** out_word,
                                           ptrdiff_t* out_length) {
    if (out_word == nullptr || out_length == nullptr || index >= PELKO_PAIRING_WORD_COUNT) {
        return PELKO_BAD_ARGUMENT;
    }
    *out_word = kWords[index];
    *out_length = static_cast<ptrdiff_t>(word_length(kWords[index]));
    return PELKO_OK;
}
