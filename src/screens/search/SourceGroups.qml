import QtQuick
import QtQuick.Controls
import Chengzhou

// The results of a search across all sources: one group per source, in the
// order the sources answered, each under its name and count; a source that
// failed or answered too late is one line. A ring at the end while sources
// are still out.
ListView {
    id: root
    required property AllSourcesSearch search
    signal videoClicked(int group, int index)
    model: search
    clip: true
    spacing: 22
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    header: Item { width: 1; height: 4 }

    function ensureVisible(item) {
        const top = item.mapToItem(root.contentItem, 0, 0).y
        if (top < root.contentY)
            root.contentY = top - 8
        else if (top + item.height > root.contentY + root.height)
            root.contentY = top + item.height - root.height + 8
    }
    footer: Item {
        width: root.width
        height: waiting.visible ? 64 : 24
        Row {
            id: waiting
            objectName: "sourcesWaiting"
            visible: root.search.running
            anchors.centerIn: parent
            spacing: 10
            ProgressRing { size: 20; anchors.verticalCenter: parent.verticalCenter }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "还在等 " + root.search.pending + " 个来源…"
                font.family: AppTheme.fontFamily
                color: AppTheme.subtleText
            }
        }
    }

    delegate: Column {
        id: group
        required property int index
        required property string sourceId
        required property string name
        required property string state
        required property int count
        required property string message
        required property var videos
        required property bool portrait
        readonly property real avail: width
        readonly property int columns: portrait ? Metrics.portraitColumns(avail) : Metrics.adaptiveColumns(avail)
        readonly property real cell: Metrics.cellWidth(avail, columns)
        objectName: "sourceGroup-" + sourceId
        width: root.width - 12
        spacing: 10

        Row {
            spacing: 8
            visible: group.state === "found"
            Rectangle { width: 4; height: 20; radius: 2; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "groupTitle"
                textFormat: Text.PlainText
                text: group.name
                font.family: AppTheme.fontFamily
                font.pixelSize: 17
                font.bold: true
                color: AppTheme.text
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "groupCount"
                textFormat: Text.PlainText
                text: group.count + " 条"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.subtleText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            objectName: "groupProblem"
            visible: group.state !== "found"
            spacing: 8
            Icon {
                name: group.state === "late" ? "schedule" : "error_outline"
                size: 20
                color: AppTheme.subtleText
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: group.message
                font.family: AppTheme.fontFamily
                color: AppTheme.subtleText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: group.state === "found" && group.videos.length === 0
            text: "没有找到相关视频"
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.subtleText
        }
        Grid {
            visible: group.state === "found" && group.videos.length > 0
            columns: group.columns
            columnSpacing: 12
            rowSpacing: 12
            Repeater {
                model: group.videos
                delegate: VideoCard {
                    required property var modelData
                    required property int index
                    objectName: "groupCard"
                    width: group.cell
                    height: group.portrait ? 350 : Metrics.adaptiveCellHeight(group.cell)
                    activeFocusOnTab: true
                    name: modelData.name
                    image: modelData.image
                    videoType: modelData.type
                    pid: modelData.pid
                    duration: modelData.duration
                    onClicked: root.videoClicked(group.index, index)
                    // Tabbing down the list brings the card into view.
                    onActiveFocusChanged: if (activeFocus) root.ensureVisible(this)
                }
            }
        }
    }
}
