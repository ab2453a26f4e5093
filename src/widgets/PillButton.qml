import QtQuick
import QtQuick.Controls

// An outlined stadium-shaped icon button of the source bar.
AbstractButton {
    id: root
    property string iconName
    property string tip
    implicitWidth: 42
    implicitHeight: 42
    hoverEnabled: true
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    background: Rectangle {
        radius: height / 2
        color: AppTheme.surface
        border.color: AppTheme.outlineStrong
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.pressed ? AppTheme.pressTint : AppTheme.hoverTint
            visible: root.enabled && (root.hovered || root.pressed)
        }
        FocusRing { shown: root.visualFocus; radius: parent.radius }
    }
    contentItem: Icon { name: root.iconName; size: 20; opacity: root.enabled ? 1 : 0.4; color: AppTheme.text }
}
