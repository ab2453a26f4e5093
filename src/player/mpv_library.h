#pragma once

#include <QString>
#include <mpv/client.h>
#include <mpv/render_gl.h>

// libmpv is loaded when a playback comes near (see PlayerLibrary) or the
// first player is made, never while the process starts: it brings the whole
// of FFmpeg and a graphics stack with it, which would otherwise cost every
// start its loading time.
namespace mpvlib {

// The entry points the client uses, named as libmpv names them.
struct Api
{
#define CHENGZHOU_MPV_ENTRY(name) decltype(&::name) name = nullptr;
    CHENGZHOU_MPV_ENTRY(mpv_create)
    CHENGZHOU_MPV_ENTRY(mpv_initialize)
    CHENGZHOU_MPV_ENTRY(mpv_terminate_destroy)
    CHENGZHOU_MPV_ENTRY(mpv_set_option_string)
    CHENGZHOU_MPV_ENTRY(mpv_request_log_messages)
    CHENGZHOU_MPV_ENTRY(mpv_observe_property)
    CHENGZHOU_MPV_ENTRY(mpv_set_wakeup_callback)
    CHENGZHOU_MPV_ENTRY(mpv_wait_event)
    CHENGZHOU_MPV_ENTRY(mpv_command_async)
    CHENGZHOU_MPV_ENTRY(mpv_command_node_async)
    CHENGZHOU_MPV_ENTRY(mpv_set_property_async)
    CHENGZHOU_MPV_ENTRY(mpv_error_string)
    CHENGZHOU_MPV_ENTRY(mpv_render_context_create)
    CHENGZHOU_MPV_ENTRY(mpv_render_context_free)
    CHENGZHOU_MPV_ENTRY(mpv_render_context_render)
    CHENGZHOU_MPV_ENTRY(mpv_render_context_set_update_callback)
#undef CHENGZHOU_MPV_ENTRY
};

// Loads libmpv the first time it is asked for; nullptr when it cannot be
// found or lacks an entry point (loadError() says why). Thread-safe.
const Api *api();
QString loadError();
// Whether libmpv is in the process yet.
bool loaded();
// Starts loading libmpv on a worker thread, once: called when a playback
// seems near, so that the first player need not wait for the whole load on
// the user-interface thread.
void preload();

} // namespace mpvlib
