// Reports ready and exits cleanly on SIGTERM: the well-behaved daemon.

#include "host-standin/fake_systemctl/tests/daemons/test_daemon.h"

int main(int argc, char** argv) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    pelko::test_daemon::recordStart(argc, argv);
    pelko::test_daemon::notify("READY=1");
    pelko::test_daemon::awaitTerm();
    return 0;
}
