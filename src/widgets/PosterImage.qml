import QtQuick
import QtQuick.Controls
import Chengzhou

// A remote poster with one retry and the bundled fallback picture.
Item {
    id: root
    property string imageUrl
    // The picture or the fallback is drawn: nothing more is coming.
    readonly property bool posterSettled: state.fallback ? fallbackPicture.status !== Image.Loading
                                                         : remote.status === Image.Ready && !state.retryPending
    clip: true

    PosterImageState {
        id: state
        imageUrl: root.imageUrl
    }

    function clampSize(v) { return Math.max(64, Math.min(1600, Math.round(v))) }

    Image {
        id: remote
        anchors.fill: parent
        visible: !state.fallback && status === Image.Ready && !state.retryPending
        source: state.source
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(root.clampSize(root.width * Screen.devicePixelRatio),
                            root.clampSize(root.height * Screen.devicePixelRatio))
        onStatusChanged: {
            if (status === Image.Error || (status === Image.Ready && state.sourceFailed()))
                state.loadFailed()
        }
    }
    Image {
        id: fallbackPicture
        anchors.fill: parent
        visible: state.fallback
        source: state.fallback ? "qrc:/assets/no.jpg" : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        visible: !state.fallback && (remote.status !== Image.Ready || state.retryPending)
        color: Qt.rgba(0, 0, 0, 17 / 255)
        ProgressRing { objectName: "posterLoading"; anchors.centerIn: parent; size: 20 }
    }
}
