// A sender in a process of its own, for the share inbox's tests:
//
//   pelko-test-share-submitter INBOX COUNT [WAIT-FD]
//
// waits until WAIT-FD (when given) reaches its end, then submits COUNT envelopes (a text and one
// small file each) to the first session of the catalog, one line per submission on standard
// output: "ok" and the envelope's id, or "refused" and the error's domain and code.
#include "core-storage/share_inbox/core_share_inbox.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace pelko;
    using namespace pelko::storage;
    if (argc < 3)
        return 2;
    if (argc > 3) {
        const int fd = std::atoi(argv[3]);
        char byte = 0;
        while (::read(fd, &byte, 1) > 0) {
        }
    }
    const CoreShareInbox inbox(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        try {
            const auto destinations = inbox.destinations();
            if (destinations.empty())
                return 4;
            const std::string text = "shared " + std::to_string(i);
            const auto envelope = inbox.submit(
                destinations.front(), text,
                {CoreShareFile{"note.txt", "text/plain", Bytes(text.begin(), text.end())}});
            std::printf("ok %s\n", envelope.id.string().c_str());
        } catch (const Error& error) {
            std::printf("refused %s %d\n", std::string(error.domain()).c_str(), error.code());
        }
        std::fflush(stdout);
    }
    return 0;
}
