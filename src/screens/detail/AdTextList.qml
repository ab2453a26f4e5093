import QtQuick
import QtQuick.Layouts
import Chengzhou

// Text advertisements under a "推广" heading, one line each.
Rectangle {
    id: root
    property var lines: []
    signal lineClicked(int index)
    visible: lines.length > 0
    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: AppTheme.surface
    border.color: AppTheme.outline
    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 4
        Row {
            spacing: 6
            bottomPadding: 4
            Icon { name: "campaign"; size: 20; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                textFormat: Text.PlainText
                text: "推广"
                font.bold: true
                font.pixelSize: 15
                font.family: AppTheme.fontFamily
                color: AppTheme.text
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Repeater {
            model: root.lines
            delegate: Rectangle {
                id: line
                required property string modelData
                required property int index
                width: column.width
                height: 30
                radius: 8
                color: lineMouse.containsMouse ? AppTheme.hoverTint : "transparent"
                activeFocusOnTab: true
                Keys.onReturnPressed: root.lineClicked(index)
                Keys.onEnterPressed: root.lineClicked(index)
                Keys.onSpacePressed: root.lineClicked(index)
                Text {
                    textFormat: Text.PlainText
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 4; rightMargin: 4 }
                    text: line.modelData
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14
                    font.family: AppTheme.fontFamily
                    color: AppTheme.text
                }
                FocusRing { shown: line.activeFocus; radius: line.radius }
                MouseArea { id: lineMouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: root.lineClicked(line.index) }
            }
        }
    }
}
