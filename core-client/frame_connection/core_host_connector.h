#pragma once

// What the direct and relay connectors share: the host record, the credential store, the
// invitation of an enrollment and the status-only flag, with one implementation of their
// getters and of the enrollment copy. `Derived` is the connector type, `Host` its host record.

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/connection_profile.h"
#include "core-client/frame_connection/core_enrollment_connector.h"

#include <memory>
#include <optional>
#include <utility>

namespace pelko {

template <class Derived, class Host> class CoreHostConnector : public CoreEnrollmentConnector {
  public:
    CoreHostConnector(Host host, std::shared_ptr<CoreCredentialStore> credentials,
                      std::optional<CoreEnrollmentInvitation> invitation = std::nullopt,
                      bool statusOnly = false)
        : host_(std::move(host)), credentials_(std::move(credentials)),
          invitation_(std::move(invitation)), statusOnly_(statusOnly) {}

    const Host& host() const { return host_; }
    bool statusOnly() const override { return statusOnly_; }
    std::optional<CoreEnrollmentInvitation> invitation() const override { return invitation_; }
    std::shared_ptr<CoreCredentialStore> credentials() const override { return credentials_; }

    std::shared_ptr<CoreFrameConnector>
    enrollmentConnector(const CoreHostProfile& profile,
                        const std::optional<CoreEnrollmentInvitation>& invitation) const override {
        if (!ownProfile().sameConnection(profile.connection))
            throwInvalidProfile();
        if (invitation)
            invitation->verify(host_);
        auto copy = std::make_shared<Derived>(static_cast<const Derived&>(*this));
        copy->invitation_ = invitation;
        copy->statusOnly_ = true;
        return copy;
    }

  private:
    CoreConnectionProfile ownProfile() const {
        if constexpr (std::is_same_v<Host, CoreDirectHost>)
            return CoreConnectionProfile::direct(host_);
        else
            return CoreConnectionProfile::relay(host_);
    }

    Host host_;
    std::shared_ptr<CoreCredentialStore> credentials_;
    std::optional<CoreEnrollmentInvitation> invitation_;
    bool statusOnly_;
};

} // namespace pelko
