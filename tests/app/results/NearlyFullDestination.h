#pragma once

// A recovery into a destination with little room, played through its modal
// dialogs: the room is a limit on the size of the files this process
// writes, and the user's answers are steps run from a timer.

#include <QTimer>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <utility>
#include <vector>

#include "EventWait.h"
#include "KvDeletailWindowController.h"
#include "KvShowScanProgressWindowController.h"
#include "KvUIFacade.h"

// Files of this process grow no larger than `bytes` while it lives, as on a
// destination with that little room left: a write past it fails.
class NearlyFullDestination {
public:
    explicit NearlyFullDestination(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~NearlyFullDestination() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    NearlyFullDestination(const NearlyFullDestination&) = delete;
    NearlyFullDestination& operator=(const NearlyFullDestination&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// The recovery `results` started waits for room: its dialog says so.
inline bool WaitsForRoom(KvDeletailWindowController& results) {
    KvShowScanProgressWindowController* dialog = results.recoveryProgressWindow;
    return dialog != nullptr && dialog->isVisible() && dialog->noMemeryView()->isVisible() &&
           KvUIFacade::current().IsRecoveryPaused();
}

// What to do once a condition holds.
using PlayStep = std::pair<std::function<bool()>, std::function<void()>>;

// Runs each step once its condition holds, from a timer, so that the steps
// go on inside whichever modal session is running; true once all have run.
inline bool Play(const std::vector<PlayStep>& steps, int timeoutMs = 60000) {
    size_t next = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (next < steps.size() && steps[next].first())
            steps[next++].second();
    });
    timer.start();
    return WaitFor([&] { return next == steps.size(); }, timeoutMs);
}
