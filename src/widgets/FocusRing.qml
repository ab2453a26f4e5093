import QtQuick

// The keyboard focus mark: an accent ring just inside the focused item's
// rounded outline, so no clipping parent can cut it off.
Rectangle {
    objectName: "focusRing"
    property bool shown: false
    anchors.fill: parent
    color: "transparent"
    border.width: 2
    border.color: AppTheme.accent
    visible: shown
    antialiasing: true
}
