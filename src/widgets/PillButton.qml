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
    background: Rectangle {
        radius: height / 2
        color: root.hovered && root.enabled ? AppTheme.surfaceHigh : AppTheme.surface
        border.color: AppTheme.outline
    }
    contentItem: Icon { name: root.iconName; size: 20; opacity: root.enabled ? 1 : 0.4; color: AppTheme.text }
}
