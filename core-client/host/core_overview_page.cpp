/*
 * Parses a page reply's whole body to pick out its host name.
 */
#include "core-client/host/core_overview_page.h"

#include "core/json/json_reader.h"

namespace pelko {

std::optional<std::string> overviewHostName(ByteView body) {
    return json::ObjectReader(json::parse(body)).optionalString("host_name");
}

} // namespace pelko
