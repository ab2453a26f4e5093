import QtQuick

// A poster advertisement in a grid cell; nothing when its picture is gone
// or cannot be decoded: no badge, no outline, an empty cell.
Rectangle {
    id: root
    property string imageSource
    signal clicked()
    // Its picture is there to show (a grid may then give up the cell).
    readonly property bool hasPicture: imageSource.length > 0 && picture.status !== Image.Error
    visible: hasPicture
    property color backdrop: AppTheme.page
    radius: 16
    clip: true
    color: AppTheme.surface
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Image {
        id: picture
        objectName: "adPicture"
        anchors.fill: parent
        source: root.imageSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    AdBadge { anchors { right: parent.right; bottom: parent.bottom; margins: 8 } }
    RoundedMask { anchors.fill: parent; radius: root.radius; backdrop: root.backdrop }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.color: pointer.containsMouse ? AppTheme.accent : AppTheme.outline
        antialiasing: true
    }
    FocusRing { shown: root.activeFocus; radius: root.radius }
    MouseArea { id: pointer; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }
}
