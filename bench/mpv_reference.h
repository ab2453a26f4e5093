#pragma once

// The mpv command-line player as the reference for the client's playback
// figures: the same libmpv, drawing with the same OpenGL (EGL on X11,
// software rendering allowed) on the same display. Timed from just before
// exec until its own log says the first video frame was shown, read from its
// output as it happens; the process is then stopped.
#include "frame_probe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace bench {

struct MpvRun
{
    double firstFrameMs = -1;
    qint64 residentKiB = -1; // when asked for, a few seconds into playback
    qint64 privateKiB = -1;
};

inline MpvRun mpvCommandLine(const QString &mpv, const QString &url, bool sampleMemory = false)
{
    MpvRun out;
    QStringList args{"--no-config", "--ao=null", "--vo=gpu", "--gpu-context=x11egl", "--gpu-sw",
                     "--msg-level=all=warn,cplayer=v", url};
    // A playlist on disk may name segments on the web, as the client allows
    // for the playlists it writes.
    if (url.startsWith(QLatin1String("file:")) || url.startsWith(QLatin1Char('/')))
        args.prepend("--demuxer-lavf-o=protocol_whitelist=[file,http,https,tcp,tls,crypto,data,httpproxy]");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(mpv, args);
    while (out.firstFrameMs < 0 && clock.elapsed() < 30'000) {
        while (process.canReadLine()) {
            if (process.readLine().contains("first video frame after restart shown")) {
                out.firstFrameMs = clock.nsecsElapsed() / 1e6;
                break;
            }
        }
        if (out.firstFrameMs >= 0 || process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(1000);
    }
    if (sampleMemory && out.firstFrameMs >= 0) {
        QThread::msleep(3000);
        out.residentKiB = residentKiB(process.processId());
        out.privateKiB = privateKiB(process.processId());
    }
    process.kill();
    process.waitForFinished(5000);
    return out;
}

} // namespace bench
