import QtQuick
import QtQuick.Controls
import Chengzhou

// A panel shown as a dialog from 700 wide, as a bottom sheet below that.
Popup {
    id: panel
    property string title
    default property alias content: body.data
    readonly property bool asDialog: Metrics.panelAsDialog(Overlay.overlay ? Overlay.overlay.width : 800)
    objectName: "adaptivePanel"
    modal: true
    focus: true
    parent: Overlay.overlay
    width: asDialog ? Math.min(520 + 48, parent.width - 32) : parent.width
    height: Math.min(implicitHeight, asDialog ? 620 + 120 : parent.height * 0.85)
    x: (parent.width - width) / 2
    y: asDialog ? (parent.height - height) / 2 : parent.height - height
    padding: asDialog ? 24 : 20
    topPadding: asDialog ? 24 : 4
    background: Rectangle {
        color: AppTheme.dark ? AppTheme.surfaceHigh : "white"
        radius: panel.asDialog ? 20 : 24
        Rectangle { visible: !panel.asDialog; width: parent.width; height: 24; anchors.bottom: parent.bottom; color: parent.color }
    }
    contentItem: Column {
        spacing: 14
        Rectangle {
            visible: !panel.asDialog
            width: 36; height: 4; radius: 2
            color: AppTheme.outline
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            text: panel.title
            font.pixelSize: panel.asDialog ? 20 : 24
            font.weight: panel.asDialog ? Font.Bold : Font.Black
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        Flickable {
            width: parent.width
            height: Math.min(body.implicitHeight, panel.asDialog ? 620 : (panel.parent ? panel.parent.height * 0.6 : 400))
            contentHeight: body.implicitHeight
            clip: true
            Column { id: body; width: parent.width; spacing: 10 }
        }
        Button {
            visible: panel.asDialog
            text: "关闭"
            flat: true
            anchors.right: parent.right
            onClicked: panel.close()
        }
    }
}
