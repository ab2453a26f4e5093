import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// An advertisement over the player (the pre-roll, or the pause picture): the
// image fitted into the middle of the area, a badge under its corner and,
// when it can be closed, a round close button on its top-right corner. A
// picture that cannot be shown hides the overlay and reports it once.
Item {
    id: root
    property string imageSource
    property string badgeText: "广告"
    property bool closable: false
    signal clicked()
    signal closed()
    signal imageError()

    readonly property real boxWidth: Math.min(Math.max(0.56 * width, 180), 420)
    readonly property real boxHeight: Math.min(Math.max(0.72 * height, 160), 420)
    readonly property bool shown: img.status === Image.Ready
    property bool _reported: false

    Image {
        id: img
        objectName: "overlayImage"
        anchors.centerIn: parent
        source: root.imageSource
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 840
        width: root.shown ? Math.min(root.boxWidth, root.boxHeight * implicitWidth / Math.max(1, implicitHeight)) : 0
        height: root.shown ? width * implicitHeight / Math.max(1, implicitWidth) : 0
        visible: root.shown
        onStatusChanged: {
            if ((status === Image.Error || (status === Image.Null && root.imageSource.length > 0)) && !root._reported) {
                root._reported = true
                Qt.callLater(root.imageError)
            }
        }
    }
    AdBadge {
        id: badge
        objectName: "overlayBadge"
        visible: root.shown
        text: root.badgeText
        anchors { right: img.right; top: img.bottom }
    }
    // The whole advertisement opens it, the badge under the picture included;
    // the close button above stays its own.
    MouseArea {
        objectName: "overlayClickArea"
        visible: root.shown
        anchors { left: img.left; top: img.top; right: img.right; bottom: badge.bottom }
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    RoundButton {
        id: closeButton
        objectName: "closeAd"
        visible: root.shown && root.closable
        width: 32
        height: 32
        padding: 0
        x: img.x + img.width + 10 - width
        y: img.y - 10
        focusPolicy: Qt.TabFocus
        Material.background: Qt.rgba(0, 0, 0, 0.72)
        Material.elevation: 2
        contentItem: Icon { name: "close"; size: 18; color: "white" }
        ToolTip.text: "关闭广告"
        ToolTip.visible: hovered
        ToolTip.delay: 500
        Keys.onReturnPressed: root.closed()
        Keys.onEnterPressed: root.closed()
        FocusRing { shown: closeButton.activeFocus; radius: width / 2; border.color: "white" }
        onClicked: root.closed()
    }
}
