#pragma once

#include "player/player.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <memory>

struct mpv_handle;
class VideoViewLink;
class VideoViewRenderer;

// Draws the picture of an MpvPlayer through libmpv's OpenGL render API,
// scaled to fit and letterboxed on black. Any other player, or none, leaves
// the item black. Needs the OpenGL scene graph: call useOpenGl() before the
// first window is created.
//
// One view draws a player at a time (libmpv allows one render context per
// player); the player starts loading only once this view's context exists.
class VideoView : public QQuickFramebufferObject
{
    Q_OBJECT
    Q_PROPERTY(Player *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit VideoView(QQuickItem *parent = nullptr);
    ~VideoView() override;

    static void useOpenGl();

    Player *player() const { return _player; }
    void setPlayer(Player *player);

    Renderer *createRenderer() const override;

signals:
    void playerChanged();

private:
    friend class VideoViewRenderer;
    friend class VideoViewLink;
    // The render thread made a render context for this core (UI thread).
    void renderContextCreated(mpv_handle *handle, quint64 attachment);
    void detach();

    QPointer<Player> _player;
    quint64 _attachment = 0; // counts setPlayer calls, so the renderer sees each
    std::shared_ptr<VideoViewLink> _link;
};
