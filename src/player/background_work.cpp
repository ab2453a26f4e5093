#include "player/background_work.h"

#include <QThread>
#include <QThreadPool>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace background_work {

namespace {

// Qt's thread priorities take effect on Windows; under Linux's default
// scheduling every priority but the idle one is the same, and the idle one
// starves the work whenever another program keeps a core busy. A nice value
// of a few steps gives way to the window without starving.
constexpr int kLinuxNice = 5;

QThreadPool &pool()
{
    static QThreadPool threads;
    static const bool configured = [] {
        threads.setThreadPriority(QThread::LowPriority);
        threads.setMaxThreadCount(2);
        return true;
    }();
    (void)configured;
    return threads;
}

} // namespace

void start(std::function<void()> job)
{
    pool().start([job = std::move(job)] {
#if defined(Q_OS_LINUX)
        // Per thread on Linux; raising it never needs rights, and a thread of
        // this pool does nothing else.
        thread_local const bool niced = [] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLinuxNice);
            return true;
        }();
        (void)niced;
#endif
        job();
    });
}

} // namespace background_work
