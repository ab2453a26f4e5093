import QtQuick
import QtQuick.Controls
import Chengzhou

// A panel shown as a dialog from 700 wide, as a bottom sheet below that.
Popup {
    id: panel
    property string title
    default property alias content: body.data
    // Buttons at the panel's end, replacing the plain "关闭".
    property alias actions: actionRow.data
    property bool closeButton: true
    property alias bodySpacing: body.spacing
    // Outer size limits of the dialog form.
    property real maxWidth: 520 + 48
    property real maxBodyHeight: 620
    readonly property bool asDialog: Metrics.panelAsDialog(Overlay.overlay ? Overlay.overlay.width : 800)
    objectName: "adaptivePanel"
    modal: true
    focus: true
    parent: Overlay.overlay
    width: asDialog ? Math.min(maxWidth, parent.width - 32) : parent.width
    height: Math.min(implicitHeight, asDialog ? parent.height - 32 : parent.height * 0.85)
    x: (parent.width - width) / 2
    y: asDialog ? (parent.height - height) / 2 : parent.height - height
    padding: asDialog ? 24 : 20
    topPadding: asDialog ? 24 : 4
    Overlay.modal: Rectangle { objectName: "scrim"; color: AppTheme.scrim }
    background: Rectangle {
        color: AppTheme.dialog
        border.color: AppTheme.dark ? AppTheme.outline : "transparent"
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
            textFormat: Text.PlainText
            text: panel.title
            font.pixelSize: panel.asDialog ? 20 : 24
            font.weight: panel.asDialog ? Font.Bold : Font.Black
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        Flickable {
            width: parent.width
            height: Math.min(body.implicitHeight, panel.asDialog ? panel.maxBodyHeight : (panel.parent ? panel.parent.height * 0.6 : 400))
            contentHeight: body.implicitHeight
            clip: true
            Column { id: body; width: parent.width; spacing: 10 }
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            spacing: 8
            AppButton {
                visible: panel.closeButton && panel.asDialog
                kind: "text"
                text: "关闭"
                onClicked: panel.close()
            }
        }
    }
}
