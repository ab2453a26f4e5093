import QtQuick
import QtQuick.Controls

// A flat round button that shows a Material icon. A click leaves the keyboard
// focus where it was (a text box keeps it); Tab still reaches the button.
ToolButton {
    id: root
    property string iconName
    property real iconSize: 20
    property string tip
    property color iconColor: AppTheme.text
    // White over the picture, where the accent would not stand out.
    property color ringColor: AppTheme.accent
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    Keys.onTabPressed: event => event.accepted = KeyWalk.walk(root, !(event.modifiers & Qt.ShiftModifier))
    Keys.onBacktabPressed: event => event.accepted = KeyWalk.walk(root, false)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    background: Rectangle {
        radius: height / 2
        color: !root.enabled ? "transparent" : root.pressed ? AppTheme.pressTint : root.hovered ? AppTheme.hoverTint : "transparent"
        FocusRing { shown: root.visualFocus; radius: parent.radius; border.color: root.ringColor }
    }
    contentItem: Icon { name: root.iconName; size: root.iconSize; color: root.iconColor; opacity: root.enabled ? 1 : 0.38 }
}
