// Reports ready and then crashes, without leaving a core file behind.

#include "host-standin/fake_systemctl/tests/daemons/test_daemon.h"

#include <sys/resource.h>

int main(int argc, char** argv) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    pelko::test_daemon::recordStart(argc, argv);
    pelko::test_daemon::notify("READY=1");
    std::abort();
}
