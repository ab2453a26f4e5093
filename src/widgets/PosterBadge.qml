import QtQuick

// A small label over a poster: a white icon and text on translucent black.
Rectangle {
    property string icon
    property string label
    radius: 7
    color: Qt.rgba(0, 0, 0, 0.76)
    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 8
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Icon { name: parent.parent.icon; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        Text {
            textFormat: Text.PlainText
            text: parent.parent.label
            color: "white"
            font.pixelSize: 11
            font.weight: 600
            font.family: AppTheme.fontFamily
            lineHeight: 1.0
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
