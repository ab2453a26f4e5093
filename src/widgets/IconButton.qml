import QtQuick
import QtQuick.Controls

// A flat round button that shows a Material icon.
ToolButton {
    id: root
    property string iconName
    property real iconSize: 20
    property string tip
    property color iconColor: AppTheme.text
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    contentItem: Icon { name: root.iconName; size: root.iconSize; color: root.iconColor; opacity: root.enabled ? 1 : 0.38 }
}
