import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Chengzhou

// The bar at the top of a screen above home: the back button, then the
// screen's title, or what the screen puts there instead (the search box).
ToolBar {
    id: header
    property string title
    // The name tests and views find the title by.
    property string titleName
    property real rowSpacing: 4
    default property alias content: row.data
    signal back()
    height: 56
    Material.background: AppTheme.page
    Material.elevation: 0
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 12
        spacing: header.rowSpacing
        IconButton { objectName: "backButton"; iconName: "arrow_back"; iconSize: 22; tip: "返回"; onClicked: header.back() }
        Text {
            objectName: header.titleName
            visible: header.title.length > 0
            textFormat: Text.PlainText
            text: header.title
            font.pixelSize: 18
            font.bold: true
            font.family: AppTheme.fontFamily
            color: AppTheme.text
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.outline }
}
