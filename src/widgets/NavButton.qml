import QtQuick
import QtQuick.Controls

// One destination of the rail or the bottom bar.
AbstractButton {
    id: root
    property string iconName
    property string label
    property bool selected: false
    property bool attention: false
    hoverEnabled: true
    implicitWidth: 80
    implicitHeight: 64
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    contentItem: Column {
        spacing: 4
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56; height: 32; radius: 16
            color: root.selected ? AppTheme.indicator : root.pressed ? AppTheme.pressTint : root.hovered ? AppTheme.hoverTint : "transparent"
            FocusRing { shown: root.visualFocus; radius: parent.radius }
            Icon {
                id: glyph
                anchors.centerIn: parent
                name: root.iconName
                size: 24
                color: root.selected ? AppTheme.accent : AppTheme.text
            }
            Rectangle {
                visible: root.attention
                width: 8; height: 8; radius: 4
                color: AppTheme.error
                x: glyph.x + glyph.width + 3 - width
                y: glyph.y - 3
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.bold: root.selected
            color: root.selected ? AppTheme.accent : AppTheme.subtleText
        }
    }
    background: Item {}
}
