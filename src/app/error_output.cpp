#include "app/error_output.h"

#include <QMutexLocker>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The descriptor standard error had, kept so that a fatal message still
// reaches the terminal; -1 where it was never taken over.
int terminalFd = -1;

} // namespace
#endif

QString ErrorOutput::logLine(const QByteArray &raw)
{
    QByteArray line = raw;
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    // PipeWire and SPA tag their level ("[E][00310.5] pw.conf | …"); ALSA's
    // library only prints its errors.
    const char *level = "warning";
    if (line.size() > 3 && line[0] == '[' && line[2] == ']') {
        switch (line[1]) {
        case 'E': level = "error"; break;
        case 'W': level = "warning"; break;
        case 'I': level = "info"; break;
        case 'D':
        case 'T': level = "debug"; break;
        default: break;
        }
    } else if (line.startsWith("ALSA lib ")) {
        level = "error";
    }
    return QStringLiteral("stderr %1: %2").arg(QLatin1String(level), QString::fromUtf8(line));
}

void ErrorOutput::setSink(Sink sink)
{
    QStringList held;
    {
        QMutexLocker locked(&_lock);
        _sink = std::move(sink);
        if (_sink)
            held = std::exchange(_held, {});
    }
    // Outside the lock: a sink may itself print.
    for (const QString &line : held)
        _sink(line);
}

void ErrorOutput::_deliver(const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    const QString text = logLine(line);
    Sink sink;
    {
        QMutexLocker locked(&_lock);
        if (!_sink) {
            if (_held.size() < kHeldLines)
                _held << text;
            return;
        }
        sink = _sink;
    }
    sink(text);
}

#if defined(Q_OS_UNIX)

ErrorOutput::ErrorOutput()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // The reading end stays in this process: programs it starts get the
    // writing end as their standard error, and their lines land here too.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::fcntl(saved, F_SETFD, FD_CLOEXEC);
    ::close(fds[1]);
    _readFd = fds[0];
    _savedFd = saved;
    terminalFd = saved;
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report is for the terminal, and the process may end
    // before the reader could pass it on.
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(saved)));
#endif
    _reader = std::thread([this] { _read(); });
}

ErrorOutput::~ErrorOutput()
{
    if (_readFd < 0)
        return;
    // Standard error goes back to the terminal first: whatever a library
    // prints while the process ends finds an open descriptor, and the pipe's
    // last writing end closes, which ends the reader.
    ::dup2(_savedFd, STDERR_FILENO);
    terminalFd = -1;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
    if (_reader.joinable())
        _reader.join();
    ::close(_readFd);
    ::close(_savedFd);
}

void ErrorOutput::_read()
{
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(_readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            _deliver(pending.left(std::min<qsizetype>(newline, kMaxLineBytes)));
            pending.remove(0, newline + 1);
        }
        // A line without its end is cut, not kept growing.
        if (pending.size() > kMaxLineBytes) {
            _deliver(pending.left(kMaxLineBytes));
            pending.clear();
        }
    }
    if (!pending.isEmpty())
        _deliver(pending);
}

void ErrorOutput::writeToTerminal(const QByteArray &text)
{
    const int fd = terminalFd >= 0 ? terminalFd : STDERR_FILENO;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

#else

ErrorOutput::ErrorOutput() = default;
ErrorOutput::~ErrorOutput() = default;
void ErrorOutput::_read() {}
void ErrorOutput::writeToTerminal(const QByteArray &) {}

#endif
