import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// "选择节点": automatic or one of the first three nodes of the source.
Dialog {
    id: dialog
    objectName: "nodeDialog"
    required property SettingsState state
    // Nodes are not switched while the catalogue loads.
    required property bool catalogueLoading
    title: "选择节点"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(380, (parent ? parent.width : 380) - 32)
    height: Math.min(360, implicitHeight)
    footer: DialogButtonBox {
        Button { text: "关闭"; flat: true; onClicked: dialog.close() }
    }

    function openFor() {
        if (catalogueLoading)
            return
        open()
    }

    ListView {
        id: list
        implicitHeight: contentHeight
        width: parent.width
        clip: true
        model: [{ title: "自动", subtitle: "自动选择可用节点", entry: -1 }].concat(
                   dialog.state.nodeEntries.map((n, i) => ({ title: n.title, subtitle: n.subtitle, entry: i })))
        delegate: RadioDelegate {
            required property var modelData
            width: list.width
            checked: modelData.entry === dialog.state.currentNodeEntry
            contentItem: Column {
                rightPadding: 40
                Text { text: modelData.title; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.text }
                Text {
                    visible: modelData.subtitle.length > 0
                    text: modelData.subtitle
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.subtleText
                }
            }
            onClicked: {
                dialog.close()
                dialog.state.selectNode(modelData.entry)
            }
        }
    }
}
