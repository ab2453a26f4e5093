import QtQuick
import Chengzhou

// "选集": the lines of a video whose episodes come in several groups, the
// ranges of a long line and the episodes of the range shown, the one that
// plays marked. Shown only for more than one episode.
Column {
    id: root
    // The episodes; the one that plays is its current one.
    property EpisodeQueue queue
    // "线路1", "线路2", ... and which of them is shown; none for one line.
    property var lines: []
    property int line: 0
    // "1-100", "101-200", ... and which of them is shown; none for a short series.
    property var ranges: []
    property int range: 0
    // The names of the episodes shown, from the episode at offset on.
    property var shown: []
    property int offset: 0
    signal lineChosen(int index)
    signal rangeChosen(int index)
    signal episodeChosen(int episode)
    visible: queue !== null && (queue.count > 1 || lines.length > 0)
    spacing: 8
    Text {
        textFormat: Text.PlainText
        text: "选集"
        font.pixelSize: 17
        font.bold: true
        font.family: AppTheme.fontFamily
        color: AppTheme.text
    }
    Flow {
        objectName: "episodeLines"
        visible: root.lines.length > 0
        width: parent.width
        spacing: 7
        Repeater {
            model: root.lines
            delegate: AppChip {
                required property string modelData
                required property int index
                objectName: "line-" + index
                text: modelData
                selected: root.line === index
                onClicked: root.lineChosen(index)
            }
        }
    }
    Flow {
        objectName: "episodeRanges"
        visible: root.ranges.length > 0
        width: parent.width
        spacing: 7
        Repeater {
            model: root.ranges
            delegate: AppChip {
                required property string modelData
                required property int index
                objectName: "episodeRange-" + index
                text: modelData
                selected: root.range === index
                onClicked: root.rangeChosen(index)
            }
        }
    }
    Flow {
        objectName: "episodeChips"
        width: parent.width
        spacing: 7
        Repeater {
            model: root.shown
            delegate: AppChip {
                required property string modelData
                required property int index
                readonly property int episode: root.offset + index
                objectName: "episode-" + episode
                text: modelData
                selected: root.queue !== null && root.queue.current === episode
                onClicked: root.episodeChosen(episode)
            }
        }
    }
}
