#pragma once

// A byte buffer that does not change once made, held by several records without copying it: a
// long reply body kept both as the reply and as the decoded record's raw body is one buffer.
// It reads as the bytes themselves (a buffer that was never set reads as empty) and, like an
// optional, tells whether it was set.
//
//   SharedBytes body = std::move(frame.body);  // taken over, not copied
//   SharedBytes kept = body;                   // the same buffer
//   if (kept) parse(ByteView(kept));

#include "core/base/bytes.h"

#include <memory>

namespace pelko {

class SharedBytes {
  public:
    SharedBytes() = default;
    SharedBytes(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}

    bool has_value() const { return bytes_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    void reset() { bytes_.reset(); }

    const Bytes& operator*() const { return bytes_ ? *bytes_ : none(); }
    const Bytes* operator->() const { return &**this; }
    operator const Bytes&() const { return **this; }
    operator ByteView() const { return **this; }

    const std::uint8_t* data() const { return (**this).data(); }
    std::size_t size() const { return (**this).size(); }
    bool empty() const { return (**this).empty(); }
    Bytes::const_iterator begin() const { return (**this).begin(); }
    Bytes::const_iterator end() const { return (**this).end(); }

    // Set the same way and, when set, the same bytes.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.has_value() == b.has_value() && *a == *b;
    }

  private:
    static const Bytes& none() {
        static const Bytes nothing;
        return nothing;
    }

    std::shared_ptr<const Bytes> bytes_;
};

} // namespace pelko
