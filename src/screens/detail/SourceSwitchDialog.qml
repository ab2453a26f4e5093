import QtQuick
import QtQuick.Controls
import Chengzhou

// "换源": the other sources' copies of the title, listed as each source
// answers and placed as each is measured, the best first. A copy that
// cannot play says why and cannot be chosen.
AdaptivePanel {
    id: root
    objectName: "sourceSwitchDialog"
    required property SourceSwitch model
    // The row chosen, as the model counts them.
    signal chosen(int row)
    title: "换源"
    maxWidth: 560

    Text {
        objectName: "sourceSwitchStatus"
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        text: root.model.statusText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.family: AppTheme.fontFamily
        color: AppTheme.subtleText
        ProgressRing {
            visible: root.model.running
            size: 16
            color: AppTheme.accent
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        }
    }
    // Copies arrive after the panel opened: the keyboard goes to the best one
    // as soon as there is one, unless it is on a row already.
    function focusBest() {
        const all = rows()
        if (root.opened && all.length > 0 && !all.some(row => row.activeFocus))
            all[0].forceActiveFocus(Qt.TabFocusReason)
    }
    Connections {
        target: root.model
        function onRowsInserted() { Qt.callLater(root.focusBest) }
    }
    Repeater {
        model: root.model
        delegate: ChoiceRow {
            required property int index
            required property var model
            objectName: "sourceCandidate-" + index
            width: parent ? parent.width : 0
            text: model.title
            subtitle: model.detail
            subtitleColor: model.state === "failed" ? AppTheme.error : AppTheme.subtleText
            note: model.note
            iconName: model.state === "playable" ? "play_circle"
                    : model.state === "measuring" ? "speed"
                    : model.state === "late" ? "schedule" : "block"
            // A copy that cannot play stays in the list for its reason, and
            // out of the keyboard's way.
            enabled: model.playable
            opacity: model.playable ? 1 : 0.6
            onClicked: root.chosen(index)
        }
    }
}
