/*
 * Adds the owner's confirmation to a request, in its field and, where the request is already
 * encoded, in the encoded bytes too.
 */
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"

#include <algorithm>

namespace pelko {

namespace {

bool isConfirmationValue(std::string_view value) {
    return value.size() == 32 && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isJsonSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

void LocalCoreRequest::attachOwnerConfirmation(std::string_view value) {
    if (!isConfirmationValue(value))
        throw LocalCoreError::invalidEnvelope();
    ownerConfirmation = std::string(value);
    if (!coreEncodedBody)
        return;
    Bytes& body = *coreEncodedBody;
    if (body.size() <= 2 || body.front() != '{' || body.back() != '}')
        throw LocalCoreError::invalidEnvelope();
    // An object of white space alone is empty too: a leading comma would not be JSON.
    if (std::all_of(body.begin() + 1, body.end() - 1, isJsonSpace))
        throw LocalCoreError::invalidEnvelope();
    // Drops the closing brace, which member puts back after the new key: {"id":1} becomes
    // {"id":1,"owner_confirmation":"..."}. The value needs no JSON escaping, since it holds just
    // digits and the letters a to f.
    body.pop_back();
    const std::string member = ",\"owner_confirmation\":\"" + std::string(value) + "\"}";
    body.insert(body.end(), member.begin(), member.end());
}

} // namespace pelko
