import QtQuick
import QtQuick.Controls

// One row of a panel: an optional leading icon, a title with an optional
// second line, and at the row's end either a check mark (`chosen`) or a
// trailing icon. The whole row is the button.
AbstractButton {
    id: root
    property string iconName
    property string subtitle
    property color subtitleColor: AppTheme.subtleText
    property bool chosen: false
    property string trailingIcon
    // A note before the end mark, such as a node's answer time.
    property string note
    property color noteColor: AppTheme.subtleText
    implicitHeight: Math.max(48, column.implicitHeight + 10)
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true
    font.family: AppTheme.fontFamily
    font.pixelSize: 15
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 12
        color: root.pressed ? AppTheme.pressTint : root.hovered ? AppTheme.hoverTint : "transparent"
        FocusRing { shown: root.visualFocus; radius: parent.radius }
    }
    contentItem: Item {
        implicitHeight: column.implicitHeight
        Icon {
            id: lead
            visible: root.iconName.length > 0
            name: root.iconName
            size: 22
            color: AppTheme.accent
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: column
            anchors.left: lead.visible ? lead.right : parent.left
            anchors.leftMargin: lead.visible ? 12 : 0
            anchors.right: noteText.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.text
                font: root.font
                color: AppTheme.text
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: root.subtitle.length > 0
                text: root.subtitle
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: root.subtitleColor
                elide: Text.ElideRight
            }
        }
        Text {
            id: noteText
            objectName: "rowNote"
            textFormat: Text.PlainText
            text: root.note
            anchors.right: mark.left
            anchors.rightMargin: root.note.length > 0 ? 10 : 0
            anchors.verticalCenter: parent.verticalCenter
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: root.noteColor
        }
        Icon {
            id: mark
            objectName: "rowMark"
            name: root.chosen ? "check" : root.trailingIcon
            visible: name.length > 0
            width: visible ? 22 : 0
            size: 20
            color: root.chosen ? AppTheme.accent : AppTheme.subtleText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
