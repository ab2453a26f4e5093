#pragma once

#include <QObject>
#include <qqmlintegration.h>

class AdService;
class EndpointManager;
class StreamingApi;

// The services every catalogue screen takes from the window: the catalogue
// client, the endpoint manager and the advertisement service, set once as
// required properties before the screen starts.
class CatalogueServices : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(StreamingApi *api READ api WRITE setApi NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(EndpointManager *endpoints READ endpoints WRITE setEndpoints NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(AdService *ads READ ads WRITE setAds NOTIFY servicesChanged REQUIRED)

public:
    using QObject::QObject;

    StreamingApi *api() const { return _api; }
    void setApi(StreamingApi *api)
    {
        _api = api;
        emit servicesChanged();
    }
    EndpointManager *endpoints() const { return _endpoints; }
    void setEndpoints(EndpointManager *endpoints)
    {
        _endpoints = endpoints;
        emit servicesChanged();
    }
    AdService *ads() const { return _ads; }
    void setAds(AdService *ads)
    {
        _ads = ads;
        emit servicesChanged();
    }

signals:
    void servicesChanged();

protected:
    StreamingApi *_api = nullptr;
    EndpointManager *_endpoints = nullptr;
    AdService *_ads = nullptr;
};
