import QtQuick
import QtQuick.Controls

// The one push button of the application, in four looks:
// "filled" (accent, the main action), "tonal" (tinted accent), "outlined"
// (a secondary action) and "text" (accent letters only). `busy` swaps the icon
// for a ring and ignores clicks while something runs.
AbstractButton {
    id: root
    property string kind: "filled"
    property string iconName
    property bool busy: false
    // On a dark surface whatever the theme (a notice over the picture): the
    // letters and the outline in white.
    property bool onDark: false
    readonly property bool filled: kind === "filled"
    readonly property color ink: filled || onDark ? "white" : AppTheme.accent

    implicitWidth: Math.max(64, content.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 40
    leftPadding: kind === "text" ? 12 : 20
    rightPadding: leftPadding
    hoverEnabled: true
    font.family: AppTheme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    // A busy button is disabled by its owner but keeps its colours.
    opacity: enabled || busy ? 1 : 0.45
    Keys.onTabPressed: event => event.accepted = KeyWalk.walk(root, !(event.modifiers & Qt.ShiftModifier))
    Keys.onBacktabPressed: event => event.accepted = KeyWalk.walk(root, false)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 14
        color: root.filled ? AppTheme.accent : root.kind === "tonal" ? AppTheme.chipSelected : "transparent"
        border.width: root.kind === "outlined" ? 1 : 0
        border.color: root.onDark ? Qt.rgba(1, 1, 1, 0.55) : AppTheme.outlineStrong
        // Hover and press tint the button in its own ink, visible on white.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.ink
            opacity: !root.enabled || root.busy ? 0 : root.pressed ? 0.22 : root.hovered ? 0.12 : 0
        }
        FocusRing { shown: root.visualFocus; radius: parent.radius; onFill: root.filled }
    }
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            ProgressRing {
                visible: root.busy
                size: 18
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: !root.busy && root.iconName.length > 0
                name: root.iconName
                size: 18
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: root.text
                font: root.font
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
