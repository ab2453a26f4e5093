import QtQuick
import Chengzhou

// The side column's picture advertisement: full width, its own height by the
// picture's shape; nothing when the picture is gone.
Rectangle {
    id: root
    property string imageSource
    property color backdrop: AppTheme.page
    signal clicked()
    readonly property bool shown: img.status === Image.Ready
    visible: imageSource.length > 0 && img.status !== Image.Error
    implicitHeight: shown ? width * img.implicitHeight / Math.max(1, img.implicitWidth) : 0
    radius: 16
    color: AppTheme.surface
    activeFocusOnTab: shown
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Image {
        id: img
        anchors.fill: parent
        source: root.imageSource
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }
    AdBadge { anchors { right: parent.right; bottom: parent.bottom; margins: 8 } visible: root.shown }
    RoundedMask { anchors.fill: parent; radius: root.radius; backdrop: root.backdrop }
    FocusRing { shown: root.activeFocus; radius: root.radius }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }
}
