import QtQuick

// Up to two banners: side by side from 700 wide, stacked below that.
Item {
    id: root
    property var banners: []   // [{index, image}]
    signal bannerClicked(int index)
    readonly property bool sideBySide: width >= 700 && banners.length >= 2
    implicitHeight: grid.implicitHeight
    visible: banners.length > 0

    Grid {
        id: grid
        width: parent.width
        columns: root.sideBySide ? 2 : 1
        columnSpacing: 12
        rowSpacing: 10
        Repeater {
            model: root.banners.slice(0, 2)
            delegate: Item {
                required property var modelData
                width: root.sideBySide ? (root.width - 12) / 2 : root.width
                height: img.status === Image.Ready ? width * img.implicitHeight / Math.max(1, img.implicitWidth) : 0
                Image {
                    id: img
                    anchors.fill: parent
                    source: modelData.image
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    layer.enabled: true
                }
                AdBadge { anchors { right: parent.right; bottom: parent.bottom; margins: 8 } visible: img.status === Image.Ready }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.bannerClicked(modelData.index) }
            }
        }
    }
}
