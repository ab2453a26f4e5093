import QtQuick

// A poster advertisement in a grid cell; nothing when its picture is gone.
Rectangle {
    id: root
    property string imageSource
    signal clicked()
    visible: imageSource.length > 0
    radius: 16
    clip: true
    color: AppTheme.surface
    border.color: AppTheme.outline
    Image {
        anchors.fill: parent
        anchors.margins: 1
        source: root.imageSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    AdBadge { anchors { right: parent.right; bottom: parent.bottom; margins: 8 } }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }
}
