import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A screen that is not built yet: says so and goes back.
Page {
    id: page
    property string message
    signal back()
    background: Rectangle { color: AppTheme.page }
    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            IconButton { iconName: "arrow_back"; iconSize: 22; onClicked: page.back() }
            Label { text: page.title; font.pixelSize: 18; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true; font.family: AppTheme.fontFamily }
        }
    }
    Label {
        anchors.centerIn: parent
        width: Math.min(page.width - 40, 480)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: page.message
        color: AppTheme.subtleText
        font.family: AppTheme.fontFamily
    }
}
