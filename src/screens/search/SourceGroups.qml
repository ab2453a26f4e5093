import QtQuick
import QtQuick.Controls
import Chengzhou

// The results of a search across all sources: one group per source, in the
// order the sources answered, each under its name and count; a source that
// failed or answered too late is one line. A ring at the end while sources
// are still out. The list's rows are a group's heading or one row of its
// cards, so only the rows on screen have cards, however many answered.
// The keyboard walks the cards: Tab and the arrows in reading order and by
// rows across groups, Home and End to the ends.
ListView {
    id: root
    required property AllSourcesSearch search
    signal videoClicked(int group, int index)
    readonly property real avail: width - 12
    // The latest focus outside the list, to know from which side Tab came in.
    property Item _cameFrom: null
    model: SourceGroupRows {
        id: rows
        search: root.search
        columns: Metrics.adaptiveColumns(root.avail)
        portraitColumns: Metrics.portraitColumns(root.avail)
    }
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    header: Item { width: 1; height: 4 }

    function focusCard(group, index) {
        const row = rows.rowOf(group, index)
        if (row < 0)
            return false
        positionViewAtIndex(row, ListView.Contain)
        const line = itemAtIndex(row)
        const card = line ? line.card(index) : null
        if (card)
            card.forceActiveFocus(Qt.TabFocusReason)
        return card !== null
    }
    // A move from the focused card; at the ends Tab leaves the list.
    function move(group, index, how, leaveForward) {
        const to = rows.step(group, index, how)
        if (to.group !== undefined)
            focusCard(to.group, to.index)
        else if (leaveForward !== undefined) {
            const next = KeyWalk.outside(root, leaveForward)
            if (next)
                next.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const focused = root.Window.activeFocusItem
            if (focused && !KeyWalk.inside(focused, root))
                root._cameFrom = focused
        }
    }
    // Tab from the stop before the list starts at the first card, Shift+Tab
    // from the stop after it at the last, whichever card took the focus.
    function _entered() {
        const from = _cameFrom
        _cameFrom = null
        if (from === null)
            return
        if (from === KeyWalk.outside(root, false))
            move(-1, -1, SourceGroupRows.First)
        else if (from === KeyWalk.outside(root, true))
            move(-1, -1, SourceGroupRows.Last)
    }
    onActiveFocusChanged: if (activeFocus) Qt.callLater(_entered)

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

    delegate: Item {
        id: line
        required property int index
        required property bool heading
        required property int group
        required property int first
        required property bool lastOfGroup
        required property var cards
        required property string sourceId
        required property string name
        required property string state
        required property int count
        required property string message
        required property bool portrait
        readonly property int columns: portrait ? rows.portraitColumns : rows.columns
        readonly property real cell: Metrics.cellWidth(root.avail, columns)
        readonly property real cardHeight: portrait ? 350 : Metrics.adaptiveCellHeight(cell)
        // What follows the row: the gap to the next group, to the group's
        // cards, or between its rows.
        readonly property real gap: lastOfGroup ? 22 : heading ? 10 : 12
        function card(i) { return cardRepeater.itemAt(i - first) }
        objectName: heading ? "sourceGroup-" + sourceId : "groupRow"
        width: root.avail
        height: (heading ? headingColumn.height : cardRow.height) + gap

        Column {
            id: headingColumn
            visible: line.heading
            spacing: 10
            Row {
                spacing: 8
                visible: line.state === "found"
                Rectangle { width: 4; height: 20; radius: 2; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "groupTitle"
                    textFormat: Text.PlainText
                    text: line.name
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.bold: true
                    color: AppTheme.text
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "groupCount"
                    textFormat: Text.PlainText
                    text: line.count + " 条"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.subtleText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                objectName: "groupProblem"
                visible: line.state !== "found"
                spacing: 8
                Icon {
                    name: line.state === "late" ? "schedule" : "error_outline"
                    size: 20
                    color: AppTheme.subtleText
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    text: line.message
                    font.family: AppTheme.fontFamily
                    color: AppTheme.subtleText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                textFormat: Text.PlainText
                visible: line.state === "found" && line.lastOfGroup
                text: "没有找到相关视频"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.subtleText
            }
        }
        Row {
            id: cardRow
            visible: !line.heading
            spacing: 12
            Repeater {
                id: cardRepeater
                model: line.cards
                delegate: VideoCard {
                    id: card
                    required property var modelData
                    required property int index
                    readonly property int group: line.group
                    readonly property int position: line.first + index
                    objectName: "groupCard"
                    width: line.cell
                    height: line.cardHeight
                    activeFocusOnTab: true
                    name: modelData.name
                    image: modelData.image
                    videoType: modelData.type
                    pid: modelData.pid
                    duration: modelData.duration
                    onClicked: root.videoClicked(line.group, position)
                    // Tabbing down the list brings the card into view.
                    onActiveFocusChanged: if (activeFocus) root.ensureVisible(this)
                    Keys.onPressed: event => {
                        switch (event.key) {
                        case Qt.Key_Tab:
                            root.move(line.group, position, event.modifiers & Qt.ShiftModifier
                                      ? SourceGroupRows.Previous : SourceGroupRows.Next,
                                      !(event.modifiers & Qt.ShiftModifier))
                            break
                        case Qt.Key_Backtab: root.move(line.group, position, SourceGroupRows.Previous, false); break
                        case Qt.Key_Right: root.move(line.group, position, SourceGroupRows.Next); break
                        case Qt.Key_Left: root.move(line.group, position, SourceGroupRows.Previous); break
                        case Qt.Key_Down: root.move(line.group, position, SourceGroupRows.Down); break
                        case Qt.Key_Up: root.move(line.group, position, SourceGroupRows.Up); break
                        case Qt.Key_Home: root.move(line.group, position, SourceGroupRows.First); break
                        case Qt.Key_End: root.move(line.group, position, SourceGroupRows.Last); break
                        default:
                            event.accepted = false
                            return
                        }
                        event.accepted = true
                    }
                }
            }
        }
    }
}
