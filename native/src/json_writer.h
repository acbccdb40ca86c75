// The one JSON writer of the native core: minified, into a bounded caller buffer, with strings
// escaped as JSON requires ("/" and UTF-8 are written as they are).
#pragma once

#include "common.h"
#include "json_input_internal.h"
#include "json_string_run.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelko::native {

// Once full it stays failed, so one check at the end is enough. Commas are placed by the
// writer: a key or a value that follows another value gets one.
class JsonWriter {
  public:
    JsonWriter(std::uint8_t* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

    // A writer that stores nothing and only counts, to size a buffer before the real pass.
    static JsonWriter measuring() { return JsonWriter(nullptr, SIZE_MAX); }

    bool failed() const { return failed_; }
    std::size_t length() const { return length_; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* buffer() const { return data_; }
    std::size_t capacity() const { return capacity_; }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(const char* name) {
        separate();
        quoted(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name));
        put(':');
        after_value_ = false;
    }

    void string(const std::uint8_t* text, std::size_t length) {
        separate();
        quoted(text, length);
        after_value_ = true;
    }
    void string(const char* text) {
        string(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    }
    void boolean(bool value) {
        separate();
        raw(value ? "true" : "false");
        after_value_ = true;
    }
    void unsignedInteger(std::uint64_t value) {
        separate();
        char digits[20];
        const std::size_t n = decimal_digits(value, digits);
        for (std::size_t i = 0; i < n; ++i)
            put(static_cast<std::uint8_t>(digits[i]));
        after_value_ = true;
    }

    // A member name of any bytes, such as one read from a parsed document.
    void key(const std::uint8_t* name, std::size_t length) {
        separate();
        quoted(name, length);
        put(':');
        after_value_ = false;
    }
    void null() {
        separate();
        raw("null");
        after_value_ = true;
    }
    // A number's own text as a parser kept it, written unchanged.
    void numberText(const std::uint8_t* text, std::size_t length) {
        separate();
        putRun(text, length);
        after_value_ = true;
    }

    // A string or a member name a parser found to hold nothing to escape, written as it is.
    void plainString(const std::uint8_t* text, std::size_t length) {
        separate();
        put('"');
        putRun(text, length);
        put('"');
        after_value_ = true;
    }
    void plainKey(const std::uint8_t* name, std::size_t length) {
        plainString(name, length);
        put(':');
        after_value_ = false;
    }

    // A parsed value written back compactly: members in their order, numbers as their own text.
    void value(const pelko_json_value* v) {
        switch (v->kind) {
        case PELKO_JSON_NULL:
            null();
            return;
        case PELKO_JSON_BOOL:
            boolean(v->integer != 0);
            return;
        case PELKO_JSON_STRING:
            string(v->text, v->length);
            return;
        case PELKO_JSON_ARRAY:
        case PELKO_JSON_OBJECT: {
            const bool object = v->kind == PELKO_JSON_OBJECT;
            open(object ? '{' : '[');
            for (const pelko_json_value* c = v->child; c != nullptr; c = c->next) {
                if (object)
                    key(c->name, c->name_length);
                value(c);
            }
            close(object ? '}' : ']');
            return;
        }
        default:
            numberText(v->text, v->length);
            return;
        }
    }

  private:
    void put(std::uint8_t c) {
        if (length_ == capacity_) {
            failed_ = true;
            return;
        }
        if (data_ == nullptr) {
            ++length_;
            return;
        }
        data_[length_++] = c;
    }
    // As many bytes as fit; a run that does not fit fails the writer like `put`.
    void putRun(const std::uint8_t* bytes, std::size_t n) {
        const std::size_t room = capacity_ - length_;
        if (n > room) {
            failed_ = true;
            n = room;
        }
        if (data_ != nullptr)
            json_copy_run(data_ + length_, bytes, n);
        length_ += n;
    }
    void raw(const char* text) {
        while (*text != 0)
            put(static_cast<std::uint8_t>(*text++));
    }
    void separate() {
        if (after_value_)
            put(',');
    }
    void open(std::uint8_t c) {
        separate();
        put(c);
        after_value_ = false;
    }
    void close(std::uint8_t c) {
        put(c);
        after_value_ = true;
    }
    void quoted(const std::uint8_t* s, std::size_t n) {
        put('"');
        const std::uint8_t* const end = s + n;
        while (s != end) {
            const std::size_t run = json_string_run(s, end, true);
            putRun(s, run);
            s += run;
            if (s == end)
                break;
            const std::uint8_t c = *s++;
            switch (c) {
            case '"':
                raw("\\\"");
                break;
            case '\\':
                raw("\\\\");
                break;
            case '\b':
                raw("\\b");
                break;
            case '\f':
                raw("\\f");
                break;
            case '\n':
                raw("\\n");
                break;
            case '\r':
                raw("\\r");
                break;
            case '\t':
                raw("\\t");
                break;
            default:
                if (c < 0x20) {
                    raw("\\u00");
                    std::uint8_t digits[2];
                    writeLowerHex(&c, 1, digits);
                    put(digits[0]);
                    put(digits[1]);
                } else {
                    put(c);
                }
            }
        }
        put('"');
    }

    std::uint8_t* data_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool failed_ = false;
    bool after_value_ = false;
};

} // namespace pelko::native
