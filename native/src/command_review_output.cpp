// Downloaders and archivers write where their options say rather than to a plain destination
// operand, so their options are read to find where the output lands.
#include "command_review_internal.h"

#include <iterator>

namespace pelko::native::review {

namespace {

// Long options whose value names a file or directory curl writes. They are compared whole, after
// any =value has been cut off.
constexpr Text kCurlLong[] = {"--output",  "--output-dir",  "--dump-header", "--cookie-jar",
                              "--trace",   "--trace-ascii", "--stderr",      "--etag-save",
                              "--libcurl", "--hsts",        "--alt-svc"};
constexpr Text kWgetLong[] = {"--output-document", "--output-file", "--append-output",
                              "--directory-prefix"};

// The fields are, in order, the short letters that take a value, those among them whose value is
// an output path, and the long output options with their count. An output letter has to stand in
// the first string too, because the reader looks for value letters and tests just the first one it
// finds.
constexpr OutputOptions kCurl{"AbcCdDeEFHKmoPQrtTuUwxXyYz", "ocD", kCurlLong, std::size(kCurlLong)};
constexpr OutputOptions kWget{"OoaPeiBtTwQUlARDIX", "OoaP", kWgetLong, std::size(kWgetLong)};
constexpr OutputOptions kUnzip{"d", "d", nullptr, 0};

bool isLongOutput(const OutputOptions& options, Text name) {
    for (std::size_t i = 0; i < options.longCount; ++i) {
        if (options.longOptions[i] == name)
            return true;
    }
    return false;
}

// A lone - means standard output here, not a file. It is ruled out first because isOutsideProject
// would judge it as a relative name, which counts as outside when context.outsideDirectory is set.
bool outputOutside(const ReviewContext& context, Text value) {
    return !value.empty() && value != "-" && isOutsideProject(context, value);
}

// The last operand is the destination, so the words are read from the back and the first operand
// met decides. In rsync -a src/ host:/srv that is host:/srv, whose colon marks a remote target and
// gives false.
bool rsyncWritesOutside(Words args, const ReviewContext& context) {
    for (std::size_t i = args.count; i > 0; --i) {
        const Text word = args[i - 1].text;
        if (isOperand(word))
            return !contains(word, ':') && isOutsideProject(context, word);
    }
    return false;
}

bool isLettersOnly(Text text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

constexpr Text kTarValueLetters = "fCbTXKNLVg";

// Walks a tar command line, keeping whether it creates an archive and the archive's name.
class TarWalk {
  public:
    // The context is held by reference and must outlive the walk.
    TarWalk(Words args, const ReviewContext& context) : args_(args), context_(context) {}

    // A directory to change to is judged as soon as it is read, but the archive name waits for the
    // end: f may come before c, and an archive that is merely read is not a write.
    bool writesOutside() {
        std::size_t i = 0;
        while (i < args_.count) {
            const Text word = args_[i].text;
            std::size_t next = i + 1;
            if (word == "-P" || word == "--absolute-names")
                return true;
            if (word == "--create" || word == "--append" || word == "--update") {
                creating_ = true;
            } else if (startsWith(word, "--directory=")) {
                if (isOutsideProject(context_, tail(word, 12)))
                    return true;
            } else if (startsWith(word, "--file=")) {
                setArchive(tail(word, 7));
            } else if ((word == "--directory" || word == "--file") && next < args_.count) {
                // Taking the value moves next past it, so it is not read again as an option.
                const Text value = args_[next++].text;
                if (word == "--file")
                    setArchive(value);
                else if (isOutsideProject(context_, value))
                    return true;
            } else if (isShortCluster(word) || (i == 0 && isLettersOnly(word))) {
                // The old form has no dash and is accepted as the first word alone, as in tar cf
                // out.tar src. There f takes out.tar, next becomes 2, and src is read as an
                // ordinary word.
                if (readLetters(word, word[0] == '-', next))
                    return true;
            }
            i = next;
        }
        return creating_ && hasArchive_ && outputOutside(context_, archive_);
    }

  private:
    void setArchive(Text name) {
        hasArchive_ = true;
        archive_ = name;
    }

    // True when a letter already decides; `next` is the first word not yet consumed.
    bool readLetters(Text word, bool dashed, std::size_t& next) {
        for (std::size_t k = dashed ? 1 : 0; k < word.size(); ++k) {
            const char letter = word[k];
            if (letter == 'P')
                return true;
            if (letter == 'c' || letter == 'r' || letter == 'u')
                creating_ = true;
            if (!contains(kTarValueLetters, letter))
                continue;
            Text value;
            // A dashed letter takes what is left of its own word, so -fout.tar names out.tar.
            // Without a dash the values are the following words in letter order: cfC a.tar dir
            // gives a.tar to f and dir to C.
            const bool rest = dashed && k + 1 < word.size();
            if (rest) {
                value = tail(word, k + 1);
            } else if (next < args_.count) {
                value = args_[next++].text;
            } else {
                return false;
            }
            if (letter == 'C' && isOutsideProject(context_, value))
                return true;
            if (letter == 'f')
                setArchive(value);
            // The rest of the word was the value; reading on would take its bytes for option
            // letters.
            if (rest)
                return false;
        }
        return false;
    }

    Words args_;
    const ReviewContext& context_;
    bool creating_ = false;
    bool hasArchive_ = false;
    Text archive_;
};

} // namespace

bool outputOptionWritesOutside(Words args, const ReviewContext& context,
                               const OutputOptions& options) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (word == "--")
            return false;
        if (word.size() < 2 || word[0] != '-')
            continue;
        Text value;
        bool output = false;
        if (word[1] == '-') {
            const std::size_t equals = word.find('=');
            if (!isLongOutput(options, equals == Text::npos ? word : head(word, equals)))
                continue;
            output = true;
            if (equals != Text::npos) {
                value = tail(word, equals + 1);
            } else if (++i < args.count) {
                value = args[i].text;
            } else {
                return false;
            }
        } else {
            // Letters before the first one with a value are plain flags. In curl -sLo out.txt the
            // match is o at index 3, the word ends there, and out.txt is taken. In -uo the match
            // is u, whose value is o, so no output is recorded.
            const std::size_t at = word.find_first_of(options.valueLetters, 1);
            if (at == Text::npos)
                continue;
            output = contains(options.outputLetters, word[at]);
            if (at + 1 < word.size()) {
                value = tail(word, at + 1);
            } else if (++i < args.count) {
                // Values of options that are not outputs are consumed as well; otherwise one
                // starting with a dash would be read as an option.
                value = args[i].text;
            } else {
                return false;
            }
        }
        if (output && outputOutside(context, value))
            return true;
    }
    return false;
}

bool transferWritesOutside(Text name, Words args, const ReviewContext& context) {
    if (name == "curl")
        return outputOptionWritesOutside(args, context, kCurl);
    if (name == "wget")
        return outputOptionWritesOutside(args, context, kWget);
    if (name == "unzip")
        return outputOptionWritesOutside(args, context, kUnzip);
    if (name == "rsync")
        return rsyncWritesOutside(args, context);
    if (name == "tar" && args.count > 0)
        return TarWalk(args, context).writesOutside();
    return false;
}

} // namespace pelko::native::review
