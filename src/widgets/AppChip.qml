import QtQuick
import QtQuick.Controls

// A stadium-shaped choice with an outline; the selected one is filled with
// the accent tint. `current` marks the chip the view already shows: it looks
// selected and does nothing when pressed.
AbstractButton {
    id: root
    property string iconName
    property bool selected: false
    implicitWidth: Math.max(44, row.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 38
    leftPadding: iconName.length > 0 ? 12 : 14
    rightPadding: 14
    hoverEnabled: true
    // A click leaves the keyboard focus where it was; Tab still stops here.
    focusPolicy: Qt.TabFocus
    font.family: AppTheme.fontFamily
    font.pixelSize: 14
    Keys.onTabPressed: event => event.accepted = KeyWalk.walk(root, !(event.modifiers & Qt.ShiftModifier))
    Keys.onBacktabPressed: event => event.accepted = KeyWalk.walk(root, false)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 18
        color: root.selected ? AppTheme.accent : AppTheme.chip
        border.width: root.selected ? 0 : 1
        border.color: AppTheme.outlineStrong
        opacity: root.enabled || root.selected ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.selected ? "white" : AppTheme.accent
            opacity: !root.enabled ? 0 : root.pressed ? 0.2 : root.hovered ? 0.1 : 0
        }
        FocusRing { shown: root.visualFocus; radius: parent.radius; onFill: root.selected }
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: root.iconName.length > 0
                name: root.iconName
                size: 18
                color: root.selected ? "white" : AppTheme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: root.text
                font: root.font
                color: root.selected ? "white" : AppTheme.text
                opacity: root.enabled || root.selected ? 1 : 0.5
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
