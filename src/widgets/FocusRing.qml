import QtQuick

// The keyboard focus mark: an accent ring just inside the focused item's
// rounded outline, so no clipping parent can cut it off. On an item filled
// with the accent (a selected chip, a filled button) the accent ring would
// vanish into the fill: a white ring inside it marks the focus there.
Rectangle {
    id: ring
    objectName: "focusRing"
    property bool shown: false
    property bool onFill: false
    anchors.fill: parent
    color: "transparent"
    border.width: 2
    border.color: AppTheme.accent
    visible: shown
    antialiasing: true
    Rectangle {
        objectName: "focusRingOnFill"
        visible: ring.onFill
        anchors.fill: parent
        anchors.margins: 3
        radius: Math.max(0, ring.radius - 3)
        color: "transparent"
        border.width: 2
        border.color: "white"
        antialiasing: true
    }
}
