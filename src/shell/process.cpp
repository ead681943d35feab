// Process start-up (see process.h).
#include "process.h"

#include "../drelko.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

void EndOnSignal(int sig)
{
    RemoveUnfinishedOutput();
    _exit(128 + sig);
}

} // namespace

void PrepareProcess()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            // open takes the lowest free number: this one, as the lower are open.
            if (opened >= 0 && opened != fd)
                close(opened);
        }
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}
