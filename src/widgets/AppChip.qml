import QtQuick
import QtQuick.Controls

// A stadium-shaped choice with an outline; the selected one is filled with
// the accent (light) or its 20 % tint (dark). `current` marks the chip the
// view already shows: it looks selected and does nothing when pressed.
// On the dark tint a chip alone would barely stand out from the others, so
// the selected one also writes its text and icon in the secondary accent,
// which reads at 6:1 on the tint (not bold: the chip keeps its width).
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

    // Filled with the accent itself: the light theme's selected chip.
    readonly property bool _filled: root.selected && !AppTheme.dark
    readonly property color _ink: _filled ? "white" : root.selected ? AppTheme.secondary : AppTheme.text
    background: Rectangle {
        objectName: "chipBackground"
        radius: 18
        color: root._filled ? AppTheme.accent : root.selected ? AppTheme.chipSelected : AppTheme.chip
        border.width: root._filled ? 0 : 1
        border.color: AppTheme.dark ? AppTheme.outline : AppTheme.outlineStrong
        opacity: root.enabled || root.selected ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root._filled ? "white" : AppTheme.accent
            opacity: !root.enabled ? 0 : root.pressed ? 0.2 : root.hovered ? 0.1 : 0
        }
        FocusRing { shown: root.visualFocus; radius: parent.radius; onFill: root._filled }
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
                color: root._filled ? "white" : root.selected ? AppTheme.secondary : AppTheme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "chipText"
                textFormat: Text.PlainText
                text: root.text
                font: root.font
                color: root._ink
                opacity: root.enabled || root.selected ? 1 : 0.5
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
