#include "app/error_output.h"

#include <QMutexLocker>

#include <atomic>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The descriptor standard error had, kept so that a fatal message still
// reaches the terminal; -1 where it was never taken over.
int terminalFd = -1;
// The one that runs, for the program's own messages from any thread.
std::atomic<ErrorOutput *> running{nullptr};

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
        if (_sink) {
            _hadSink = true;
            held = std::exchange(_held, {});
        }
    }
    // Outside the lock: a sink may itself print.
    for (const QString &line : held)
        _sink(line);
}

void ErrorOutput::_deliver(const QByteArray &line)
{
    if (!line.trimmed().isEmpty())
        _pass(logLine(line));
}

void ErrorOutput::_pass(const QString &text)
{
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
    if (::pipe(_stopFds) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        _stopFds[0] = _stopFds[1] = -1;
        return;
    }
    for (const int fd : _stopFds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The reading end stays in this process: programs it starts get the
    // writing end as their standard error, and their lines land here too.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        for (const int fd : {fds[0], fds[1], _stopFds[0], _stopFds[1]})
            ::close(fd);
        _stopFds[0] = _stopFds[1] = -1;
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
    running = this;
    _reader = std::thread([this] { _read(); });
}

ErrorOutput::~ErrorOutput()
{
    if (_readFd < 0)
        return;
    // Standard error goes back to the terminal first: whatever a library
    // prints while the process ends finds an open descriptor. Then the
    // reader takes what is there and stops, whoever else still holds the
    // pipe.
    running = nullptr;
    ::dup2(_savedFd, STDERR_FILENO);
    const char stop = 1;
    [[maybe_unused]] const ssize_t told = ::write(_stopFds[1], &stop, 1);
    terminalFd = -1;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
    if (_reader.joinable())
        _reader.join();
    if (!_hadSink) {
        for (const QString &line : std::as_const(_held))
            writeToTerminal(line.toUtf8() + '\n');
    }
    for (const int fd : {_readFd, _savedFd, _stopFds[0], _stopFds[1]})
        ::close(fd);
}

void ErrorOutput::_read()
{
    QByteArray pending;
    char buffer[4096];
    bool stopping = false;
    int drained = 0;
    for (;;) {
        pollfd watched[2] = {{_readFd, POLLIN, 0}, {_stopFds[0], POLLIN, 0}};
        // Once told to stop, only what is there already is taken.
        const int ready = ::poll(watched, stopping ? 1 : 2, stopping ? 0 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (!stopping && (watched[1].revents & POLLIN)) {
            stopping = true;
            continue;
        }
        if (watched[0].revents & (POLLERR | POLLNVAL))
            break;
        if (!(watched[0].revents & (POLLIN | POLLHUP)))
            continue;
        // A program that goes on writing does not keep the client from ending.
        if (stopping && ++drained > 16)
            break;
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

void ErrorOutput::hold(const QString &line)
{
    if (ErrorOutput *output = running)
        output->_pass(line);
    else
        writeToTerminal(line.toUtf8() + '\n');
}

void ErrorOutput::writeFatal(const QByteArray &text)
{
    if (ErrorOutput *output = running) {
        QStringList held;
        {
            QMutexLocker locked(&output->_lock);
            if (!output->_hadSink)
                held = output->_held;
        }
        for (const QString &line : std::as_const(held))
            writeToTerminal(line.toUtf8() + '\n');
    }
    writeToTerminal(text);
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
void ErrorOutput::writeFatal(const QByteArray &) {}
void ErrorOutput::hold(const QString &) {}

#endif
