#include "platform/FileSizeSignal.h"

#include <csignal>

namespace platform {

namespace {

// A handler rather than SIG_IGN: an ignored signal stays ignored in the programs this one starts.
void ignoreFileSizeSignal(int) {}

}  // namespace

void failWritesPastFileSizeLimit()
{
    struct sigaction action = {};
    action.sa_handler = ignoreFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace platform
