import QtQuick

Rectangle {
    property string text: "广告"
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.6)
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: parent.text
        color: "white"
        font.bold: true
        font.pixelSize: 11
        font.family: AppTheme.fontFamily
    }
}
