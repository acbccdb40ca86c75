#pragma once

// Boost.JSON's push parser for readers that build their own result from its events instead of
// a boost::json::value. The parser hands over a string, key or number that it could not read
// in one piece (escapes, a buffer's end) in parts; this base puts them together, so a reader
// sees each one whole:
//
//   struct Counter : json::ParseEvents<Counter> {
//       std::size_t numbers = 0;
//       bool onNumber(std::string_view) { ++numbers; return true; }
//       ...                                   // the other on* members below
//   };
//   auto counted = json::readEvents<Counter>(R"([1,"a",2.5])");   // counted.numbers == 2
//
// A reader defines onDocumentEnd(), onArrayBegin(), onArrayEnd(n), onObjectBegin(),
// onObjectEnd(n), onKey(text), onString(text), onNumber(text), onBool(b) and onNull(). Keys and
// strings come as a std::string_view, or as a std::string&& where they were put together (so a
// reader that keeps them may take the buffer). onNumber gets the number's text as written and
// returns false for one it cannot hold, which refuses the text. A reader that sets
// kKeepsStrings to false gets onString with an empty text, and its strings are not copied.

#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pelko::json {

template <class Reader> class ParseEvents {
  public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr bool kKeepsStrings = true;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) {
        self().onDocumentEnd();
        return true;
    }
    bool on_array_begin(boost::system::error_code&) {
        self().onArrayBegin();
        return true;
    }
    bool on_array_end(std::size_t n, boost::system::error_code&) {
        self().onArrayEnd(n);
        return true;
    }
    bool on_object_begin(boost::system::error_code&) {
        self().onObjectBegin();
        return true;
    }
    bool on_object_end(std::size_t n, boost::system::error_code&) {
        self().onObjectEnd(n);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        if constexpr (Reader::kKeepsStrings)
            text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        if constexpr (Reader::kKeepsStrings)
            whole(s, [this](auto&& text) { self().onString(std::forward<decltype(text)>(text)); });
        else
            self().onString(std::string_view());
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        whole(s, [this](auto&& text) { self().onKey(std::forward<decltype(text)>(text)); });
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, boost::json::string_view s, boost::system::error_code& ec) {
        return number(s, ec);
    }
    bool on_uint64(std::uint64_t, boost::json::string_view s, boost::system::error_code& ec) {
        return number(s, ec);
    }
    bool on_double(double, boost::json::string_view s, boost::system::error_code& ec) {
        return number(s, ec);
    }
    bool on_bool(bool b, boost::system::error_code&) {
        self().onBool(b);
        return true;
    }
    bool on_null(boost::system::error_code&) {
        self().onNull();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

  private:
    Reader& self() { return static_cast<Reader&>(*this); }

    // `deliver` gets the last part alone when nothing came before it, else all parts together.
    template <class Deliver> void whole(boost::json::string_view last, Deliver&& deliver) {
        if (text_.empty()) {
            deliver(std::string_view(last.data(), last.size()));
            return;
        }
        text_.append(last.data(), last.size());
        deliver(std::move(text_));
        text_.clear();
    }

    bool number(boost::json::string_view last, boost::system::error_code& ec) {
        bool held = false;
        if (number_.empty()) {
            held = self().onNumber(std::string_view(last.data(), last.size()));
        } else {
            number_.append(last.data(), last.size());
            held = self().onNumber(std::string_view(number_));
            number_.clear();
        }
        if (!held)
            ec = boost::json::error::exponent_overflow;
        return held;
    }

    std::string text_;
    std::string number_;
};

// The reader `Reader{args...}` after it has read all of `text`, one JSON text; JsonError
// (malformed) for anything else, text after the value included.
template <class Reader, class... Args>
Reader readEvents(std::string_view text, ParseOptions options = {}, Args&&... args) {
    boost::json::parse_options parseOptions;
    parseOptions.max_depth = options.maxDepth;
    boost::json::basic_parser<Reader> parser(parseOptions, std::forward<Args>(args)...);
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    if (used != text.size())
        throw JsonError(JsonErrorCase::malformed, {}, "text after the value");
    return std::move(parser.handler());
}

} // namespace pelko::json
