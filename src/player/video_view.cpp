#include "player/video_view.h"

#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/thread_link.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <mutex>

namespace {
// Only code that already holds a core calls into the library, and a core
// exists only once the library has loaded.
const mpvlib::Api &lib()
{
    return *mpvlib::api();
}
} // namespace

// Reaches the item from libmpv's and the render thread's side, which may
// outlive it: they post to it only through the link.
class VideoViewLink : public ThreadLink<VideoView>
{
public:
    using ThreadLink::ThreadLink;

    // libmpv has a new frame (any thread).
    void requestUpdate()
    {
        withTarget([](VideoView *view) { QMetaObject::invokeMethod(view, &QQuickItem::update, Qt::QueuedConnection); });
    }

    void contextCreated(mpv_handle *handle, quint64 attachment)
    {
        withTarget([handle, attachment](VideoView *view) {
            QMetaObject::invokeMethod(
                view, [view, handle, attachment] { view->renderContextCreated(handle, attachment); },
                Qt::QueuedConnection);
        });
    }
};

// Lives on the render thread with the GL context current in every call.
class VideoViewRenderer : public QQuickFramebufferObject::Renderer
{
public:
    explicit VideoViewRenderer(std::shared_ptr<VideoViewLink> link)
        : _link(std::move(link))
    {
    }

    ~VideoViewRenderer() override { release(); }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *view = static_cast<VideoView *>(item);
        std::shared_ptr<mpv_handle> handle;
        auto *mpv = qobject_cast<MpvPlayer *>(view->_player.data());
        if (mpv && mpv->drawsThroughRenderApi())
            handle = mpv->handle();
        _blank = !mpv || !mpv->showsPicture();
        if (handle != _mpv) {
            release();
            _mpv = std::move(handle);
        } else if (_ctx && view->_attachment != _attachment) {
            // Detached and attached again to the same player: tell it again.
            _link->contextCreated(_mpv.get(), view->_attachment);
        }
        _attachment = view->_attachment;
    }

    void render() override
    {
        if (_mpv && !_ctx && _failedFor != _mpv.get())
            create();
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (!_ctx || _blank) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        lib().mpv_render_context_render(_ctx, params);
    }

private:
    static void *procAddress(void *, const char *name)
    {
        QOpenGLContext *context = QOpenGLContext::currentContext();
        return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
    }

    static void onUpdate(void *link) { static_cast<VideoViewLink *>(link)->requestUpdate(); }

    void create()
    {
        mpv_opengl_init_params init{&VideoViewRenderer::procAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (lib().mpv_render_context_create(&_ctx, _mpv.get(), params) < 0) {
            // Typically another view already draws this player; do not retry
            // every frame.
            _ctx = nullptr;
            _failedFor = _mpv.get();
            return;
        }
        lib().mpv_render_context_set_update_callback(_ctx, &VideoViewRenderer::onUpdate, _link.get());
        _link->contextCreated(_mpv.get(), _attachment);
    }

    // The render context goes before our reference to the core: libmpv
    // requires it, and this reference may be the core's last.
    void release()
    {
        if (_ctx) {
            lib().mpv_render_context_set_update_callback(_ctx, nullptr, nullptr);
            lib().mpv_render_context_free(_ctx);
            _ctx = nullptr;
        }
        _failedFor = nullptr;
        _mpv.reset();
    }

    std::shared_ptr<VideoViewLink> _link;
    std::shared_ptr<mpv_handle> _mpv;
    mpv_render_context *_ctx = nullptr;
    mpv_handle *_failedFor = nullptr;
    quint64 _attachment = 0;
    // Nothing of the current address to show (it failed): black.
    bool _blank = false;
};

VideoView::VideoView(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , _link(std::make_shared<VideoViewLink>(this))
{
}

VideoView::~VideoView()
{
    _link->leave();
    detach();
}

void VideoView::useOpenGl()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

void VideoView::setPlayer(Player *player)
{
    if (_player == player)
        return;
    detach();
    _player = player;
    ++_attachment;
    if (player) {
        connect(player, &QObject::destroyed, this, &QQuickItem::update);
        // A failed address leaves no picture: the view turns black.
        connect(player, &Player::errorOccurred, this, &QQuickItem::update);
        connect(player, &Player::durationChanged, this, &QQuickItem::update);
        // The core starts after the player is made: drawn from then on.
        if (auto *mpv = qobject_cast<MpvPlayer *>(player))
            connect(mpv, &MpvPlayer::coreStarted, this, &QQuickItem::update);
    }
    emit playerChanged();
    update();
}

void VideoView::detach()
{
    if (!_player)
        return;
    disconnect(_player, nullptr, this, nullptr);
    if (auto *mpv = qobject_cast<MpvPlayer *>(_player.data()))
        mpv->setRenderContextReady(false);
}

void VideoView::renderContextCreated(mpv_handle *handle, quint64 attachment)
{
    auto *mpv = qobject_cast<MpvPlayer *>(_player.data());
    if (mpv && attachment == _attachment && mpv->handle().get() == handle)
        mpv->setRenderContextReady(true);
}

QQuickFramebufferObject::Renderer *VideoView::createRenderer() const
{
    return new VideoViewRenderer(_link);
}
