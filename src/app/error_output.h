#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <thread>

// What other libraries print on the process's standard error (the audio
// stack probing for a device, the GPU driver, the player library's
// dependencies) goes to the log file instead, a line at a time, with the
// level the line gives where it gives one. A person starting the program
// from a terminal sees nothing there; the log they can send has it all.
// Lines written before the log is there are held (a few hundred at most)
// and handed over once it is; when there never was a log, they go to the
// terminal as the program ends.
// Windows: a window program has no standard error, and nothing is done.
class ErrorOutput
{
public:
    using Sink = std::function<void(const QString &line)>;

    ErrorOutput();
    ~ErrorOutput();
    ErrorOutput(const ErrorOutput &) = delete;
    ErrorOutput &operator=(const ErrorOutput &) = delete;

    // False where standard error could not be taken over; it then stays as it was.
    bool active() const { return _readFd >= 0; }
    // Thread-safe; the held lines go first. An empty sink holds again.
    void setSink(Sink sink);
    // The terminal's standard error as it was before, for the one message a
    // person must see there (the program is about to abort).
    static void writeToTerminal(const QByteArray &text);
    // A message of the program's own before its log is there: held with the
    // rest, in its order (a terminal would otherwise get it).
    static void hold(const QString &line);
    // The message before an abort, after what was held for a log that never
    // came (why there is no display, say), so that a terminal shows both.
    static void writeFatal(const QByteArray &text);

    // What a line of another library's output says, as the log file writes
    // it: "stderr error: ALSA lib pcm.c…", "stderr warning: [W][…] pw.conf…".
    static QString logLine(const QByteArray &line);
    static constexpr int kHeldLines = 300;
    static constexpr int kMaxLineBytes = 4096;

private:
    void _read();
    void _deliver(const QByteArray &line);
    // To the sink, or held until there is one.
    void _pass(const QString &text);

    int _readFd = -1;
    int _savedFd = -1;
    // Tells the reader to stop: a program the client started (a browser
    // opened for a link) keeps the pipe's writing end as its standard error
    // and may outlive the client, so the end of the pipe never comes.
    int _stopFds[2] = {-1, -1};
    std::thread _reader;
    QMutex _lock;
    Sink _sink;
    QStringList _held;
    // A program that ends before its log was there (its window could not be
    // made) leaves what it held to the terminal.
    bool _hadSink = false;
};
