/*
 * Turns one contact change into the request that carries it. request() takes the method name from
 * operation() and then visits the same variant to fill the keys that change uses. Both visits have
 * one lambda per alternative, so an alternative added to the variant needs a branch in each before
 * the code compiles.
 */
#include "core-client/local_client/core_contact_change.h"

namespace pelko {

namespace {

// Joins the lambdas into one callable by inheriting each operator(), so std::visit picks the one
// whose parameter matches the alternative held.
template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

std::optional<std::string> sessionOf(const std::optional<CoreSessionTarget>& target) {
    if (!target)
        return std::nullopt;
    return target->session.text();
}

} // namespace

std::string CoreContactChange::operation() const {
    return std::visit(Overloaded{
                          [](const Accept&) { return "contact.accept"; },
                          [](const Approve&) { return "contact.approve"; },
                          [](const Reject&) { return "contact.reject"; },
                          [](const Revoke&) { return "contact.revoke"; },
                          // A held message is approved like an exchange, under its own id.
                          [](const ApproveMessage&) { return "contact.approve"; },
                          [](const Trust&) { return "contact.trust"; },
                          [](const Ask&) { return "contact.ask"; },
                          [](const Invite&) { return "contact.invite"; },
                      },
                      change);
}

// Trust{"ana", 2, nullopt, 20, nullopt} gives contact "ana", trustLevel 2 and limit 20, with
// session and expiresAt set to nullopt. Invite adds no key, so its request is built from the
// method name and the id alone.
LocalCoreRequest CoreContactChange::request(const Uuid& id) const {
    LocalCoreRequest request(operation(), id);
    std::visit(Overloaded{
                   [&](const Accept& c) { request.link = c.link; },
                   [&](const Approve& c) {
                       request.exchange = c.exchange;
                       request.confirm = c.confirm;
                   },
                   [&](const Reject& c) { request.exchange = c.exchange; },
                   [&](const Revoke& c) { request.contact = c.contact; },
                   [&](const ApproveMessage& c) {
                       // The message id goes in the key Approve uses, as both are sent as
                       // "contact.approve"; of the two, only this one may also set a session.
                       request.exchange = c.message;
                       request.confirm = c.confirm;
                       request.session = sessionOf(c.agent);
                   },
                   [&](const Trust& c) {
                       request.contact = c.contact;
                       request.trustLevel = c.level;
                       request.session = sessionOf(c.agent);
                       request.limit = c.messages;
                       request.expiresAt = c.expiresAt;
                   },
                   [&](const Ask& c) {
                       request.a2aTarget = c.address;
                       request.data = c.text;
                       request.session = c.home.session.text();
                   },
                   [](const Invite&) {},
               },
               change);
    return request;
}

} // namespace pelko
