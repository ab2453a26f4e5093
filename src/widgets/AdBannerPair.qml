import QtQuick

// Up to two banners: side by side from 700 wide, stacked below that.
Item {
    id: root
    property var banners: []   // [{index, image}]
    property color backdrop: AppTheme.page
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
                id: banner
                required property var modelData
                objectName: "banner-" + modelData.index
                width: root.sideBySide ? (root.width - 12) / 2 : root.width
                // The picture's shape is known before it is decoded: its row
                // is taken at once, and nothing below moves when it shows.
                height: img.status === Image.Error ? 0
                      : img.status === Image.Ready ? width * img.implicitHeight / Math.max(1, img.implicitWidth)
                      : width * (modelData.aspect || 0)
                activeFocusOnTab: img.status === Image.Ready
                Keys.onTabPressed: event => event.accepted = KeyWalk.walk(banner, !(event.modifiers & Qt.ShiftModifier))
                Keys.onBacktabPressed: event => event.accepted = KeyWalk.walk(banner, false)
                Keys.onReturnPressed: root.bannerClicked(modelData.index)
                Keys.onEnterPressed: root.bannerClicked(modelData.index)
                Keys.onSpacePressed: root.bannerClicked(modelData.index)
                Image {
                    id: img
                    anchors.fill: parent
                    source: banner.modelData.image
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                AdBadge { anchors { right: parent.right; bottom: parent.bottom; margins: 8 } visible: img.status === Image.Ready }
                RoundedMask { anchors.fill: parent; radius: 16; backdrop: root.backdrop }
                FocusRing { shown: banner.activeFocus; radius: 16 }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.bannerClicked(banner.modelData.index) }
            }
        }
    }
}
