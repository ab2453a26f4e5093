import QtQuick
import QtQuick.Controls
import Chengzhou

// "选择节点": automatic or one of the first three nodes of the source.
AdaptivePanel {
    id: dialog
    objectName: "nodeDialog"
    required property SettingsState state
    // Nodes are not switched while the catalogue loads.
    required property bool catalogueLoading
    title: "选择节点"
    dialogOnly: true
    maxWidth: 380
    maxBodyHeight: 360 - 140
    bodySpacing: 2

    function openFor() {
        if (catalogueLoading)
            return
        open()
    }

    Repeater {
        model: [{ title: "自动", subtitle: "自动选择可用节点", note: "", failed: false, entry: -1 }].concat(
                   dialog.state.nodeEntries.map((n, i) => ({ title: n.title, subtitle: n.subtitle, note: n.note,
                                                             failed: n.failed, entry: i })))
        delegate: ChoiceRow {
            required property var modelData
            objectName: "node-" + modelData.entry
            width: parent ? parent.width : 0
            text: modelData.title
            subtitle: modelData.subtitle
            note: modelData.note
            subtitleColor: modelData.failed ? AppTheme.error : AppTheme.subtleText
            noteColor: AppTheme.accent
            chosen: modelData.entry === dialog.state.currentNodeEntry
            onClicked: {
                dialog.close()
                dialog.state.selectNode(modelData.entry)
            }
        }
    }
}
