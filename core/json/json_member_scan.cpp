#include "core/json/json_member_scan.h"

#include "core/json/json_error.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <string>

namespace pelko::json {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Follows the nesting depth and keeps only the wanted member's value at depth 1.
class MemberHandler {
  public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit MemberHandler(std::span<const std::string_view> keys)
        : found(keys.size()), keys_(keys), wanted_(keys.size()) {}

    std::vector<std::optional<boost::json::value>> found;
    bool topIsObject = false;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) {
        if (depth_ == 0)
            topIsObject = true;
        else
            take(boost::json::object());
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }
    bool on_array_begin(error_code&) {
        take(boost::json::array());
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }
    bool on_key_part(string_view part, std::size_t, error_code&) {
        if (depth_ == 1)
            keyText_.append(part.data(), part.size());
        return true;
    }
    bool on_key(string_view part, std::size_t, error_code&) {
        if (depth_ == 1) {
            keyText_.append(part.data(), part.size());
            wanted_ = std::find(keys_.begin(), keys_.end(), keyText_) - keys_.begin();
            keyText_.clear();
        }
        return true;
    }
    bool on_string_part(string_view part, std::size_t, error_code&) {
        if (depth_ == 1 && wanted())
            text_.append(part.data(), part.size());
        return true;
    }
    bool on_string(string_view part, std::size_t, error_code&) {
        if (depth_ == 1 && wanted()) {
            text_.append(part.data(), part.size());
            take(boost::json::string(text_));
            text_.clear();
        }
        return true;
    }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t n, string_view, error_code&) { return take(n); }
    bool on_uint64(std::uint64_t n, string_view, error_code&) { return take(n); }
    bool on_double(double n, string_view, error_code&) { return take(n); }
    bool on_bool(bool b, error_code&) { return take(b); }
    bool on_null(error_code&) { return take(nullptr); }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    // A value at depth 1 right after the wanted key is the member's.
    bool take(boost::json::value value) {
        if (depth_ == 1 && wanted()) {
            found[wanted_] = std::move(value);
            wanted_ = keys_.size();
        }
        return true;
    }
    bool wanted() const { return wanted_ < keys_.size(); }

    std::span<const std::string_view> keys_;
    std::string keyText_;
    std::string text_;
    std::size_t depth_ = 0;
    // The index of the key whose value comes next; keys_.size() for none.
    std::size_t wanted_;
};

} // namespace

std::optional<boost::json::value> topLevelMember(std::string_view text, std::string_view key) {
    return std::move(topLevelMembers(text, std::span(&key, 1)).front());
}

std::vector<std::optional<boost::json::value>>
topLevelMembers(std::string_view text, std::span<const std::string_view> keys) {
    boost::json::basic_parser<MemberHandler> parser(boost::json::parse_options{}, keys);
    error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used != text.size())
        ec = boost::json::error::extra_data;
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    if (!parser.handler().topIsObject)
        throw JsonError(JsonErrorCase::wrongType, {}, "expected an object");
    return std::move(parser.handler().found);
}

} // namespace pelko::json
