// Reports ready but ignores SIGTERM, and leaves a child in its session that ignores it too: only
// SIGKILL of the whole group ends them.

#include "host-standin/fake_systemctl/tests/daemons/test_daemon.h"

int main(int argc, char** argv) {
    ::signal(SIGTERM, SIG_IGN);
    const pid_t child = ::fork();
    if (child == 0)
        pelko::test_daemon::pauseForever();
    pelko::test_daemon::writeFile(pelko::test_daemon::stateDirectory(argc, argv) + "/child-pid",
                                  std::to_string(child));
    pelko::test_daemon::recordStart(argc, argv);
    pelko::test_daemon::notify("READY=1");
    pelko::test_daemon::pauseForever();
}
