/*
 * Parses the reply with the engine's invitation reader and flattens the result into an
 * InvitationFacts, whose members are filled by position, in their declared order.
 */
#include "host-standin/daemon/tests/invitation_reading.h"

#include "core-client/enrollment/enrollment_invitation.h"

namespace pelko::test_support {

InvitationFacts readInvitation(ByteView replyBody) {
    const auto invitation = CoreEnrollmentInvitation::fromResponseBody(replyBody);
    return {invitation.hostID(), invitation.hostPublicKey(), invitation.permission(),
            invitation.relay(),  invitation.hostName(),      invitation.invitationIDHex()};
}

} // namespace pelko::test_support
