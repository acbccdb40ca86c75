// Starts but never reports ready, so its start must time out.

#include "host-standin/fake_systemctl/tests/daemons/test_daemon.h"

int main(int argc, char** argv) {
    pelko::test_daemon::recordStart(argc, argv);
    pelko::test_daemon::notify("STATUS=still starting");
    pelko::test_daemon::pauseForever();
}
