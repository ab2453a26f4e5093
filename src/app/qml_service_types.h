/*
 * Registers C++ classes with QML from outside: each struct is an empty gadget whose QML_FOREIGN
 * names the class that is really registered, under the name given by QML_NAMED_ELEMENT. The
 * structs hold no state and serve only as carriers for these macros. Except for the video item,
 * QML can name the types and use instances handed to it, but creating one fails with the quoted
 * message.
 */
#pragma once

#include "core/preferences_store.h"
#include "core/url_opener.h"
#include "player/player.h"
#include "player/player_pool.h"
#include "player/video_view.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/library/local_library.h"
#include "services/catalogue/streaming_api.h"
#include "services/sync/sync_service.h"

#include <QtQml/qqml.h>

// The services below the views know nothing of QML; these declarations let
// screens name them as the types of their required properties.

struct QmlPreferencesStore
{
    // Q_GADGET gives the struct a meta-object, where the macros below store their registration
    // data, without a QObject base.
    Q_GADGET
    QML_FOREIGN(PreferencesStore)
    QML_NAMED_ELEMENT(PreferencesStore)
    QML_UNCREATABLE("created by the client")
};

struct QmlUrlOpener
{
    Q_GADGET
    QML_FOREIGN(UrlOpener)
    QML_NAMED_ELEMENT(UrlOpener)
    QML_UNCREATABLE("created by the client")
};

struct QmlAdService
{
    Q_GADGET
    QML_FOREIGN(AdService)
    QML_NAMED_ELEMENT(AdService)
    QML_UNCREATABLE("created by the client")
};

struct QmlEndpointManager
{
    Q_GADGET
    QML_FOREIGN(EndpointManager)
    QML_NAMED_ELEMENT(EndpointManager)
    QML_UNCREATABLE("created by the client")
};

struct QmlLocalLibrary
{
    Q_GADGET
    QML_FOREIGN(LocalLibrary)
    QML_NAMED_ELEMENT(LocalLibrary)
    QML_UNCREATABLE("created by the client")
};

struct QmlSyncService
{
    Q_GADGET
    QML_FOREIGN(SyncService)
    QML_NAMED_ELEMENT(SyncService)
    QML_UNCREATABLE("created by the client")
};

struct QmlStreamingApi
{
    Q_GADGET
    QML_FOREIGN(StreamingApi)
    QML_NAMED_ELEMENT(StreamingApi)
    QML_UNCREATABLE("created by the client")
};

struct QmlPlayerPool
{
    Q_GADGET
    QML_FOREIGN(PlayerPool)
    QML_NAMED_ELEMENT(PlayerPool)
    QML_UNCREATABLE("created by the client")
};

struct QmlPlayer
{
    Q_GADGET
    QML_FOREIGN(Player)
    QML_NAMED_ELEMENT(Player)
    QML_UNCREATABLE("taken from the player pool")
};

// The video item, placed by the detail screen.
struct QmlVideoView
{
    // Without QML_UNCREATABLE, a QML file can declare this element itself, which requires
    // VideoView to stay default-constructible.
    Q_GADGET
    QML_FOREIGN(VideoView)
    QML_NAMED_ELEMENT(VideoView)
};
