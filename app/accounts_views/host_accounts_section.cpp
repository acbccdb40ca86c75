/*
 * Builds the accounts group box afresh from the context on each call and keeps nothing between
 * calls. The snapshot decides the branch: without one the box holds a single muted note, with one
 * it holds the list and perhaps an error line after it.
 */
#include "app/accounts_views/host_accounts_section.h"

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_list.h"
#include "app/accounts_views/host_accounts_text.h"
#include "app/design_system/pelko_design_system.h"

namespace pelko {

using app::Node;
using app::NodeRole;

Node hostAccountsSection(const HostAccountsViewContext& context,
                         const std::optional<CoreHostCatalog>& catalog) {
    const HostAccountsViewInput& input = context.input;
    std::vector<Node> children;
    if (!input.snapshot) {
        // The error text is shown as it stands, through literal, while the loading words go
        // through their LocalizedText.
        Node note = input.error ? app::literal("accounts.note", NodeRole::Caption, *input.error)
                                : app::text("accounts.note", NodeRole::Caption,
                                            host_accounts_text::loading);
        children.push_back(app::muted(app::styled(std::move(note), app::PelkoType::stepNote)));
    } else {
        children.push_back(hostAccountsList(context, catalog));
        // An error about one account is in its row.
        if (input.error && !input.errorAccount)
            children.push_back(hostAccountsErrorLine("accounts.error", *input.error));
    }
    Node box =
        app::spaced(app::groupBox("accounts", platform::localized(host_accounts_text::sectionTitle),
                                  std::move(children)),
                    12);
    // The box was given words that are already localized, so the key has to be put on the node
    // separately.
    box.textKey = std::string(host_accounts_text::sectionTitle.key);
    return box;
}

} // namespace pelko
