import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Chengzhou

// The video's name with the favourite, report and 换源 buttons, its type and
// length, the filter chips, the cloud number, the synopsis and the episodes.
Column {
    id: root
    required property DetailScreenState st
    property bool compact: false
    signal reportWanted()
    signal switchSourceWanted()
    readonly property real pad: compact ? 12 : 16
    padding: pad
    spacing: 0

    readonly property real innerWidth: width - 2 * pad

    // The name on the left, the buttons at the right end of its row; they
    // wrap onto more lines of their own when the name would keep less than
    // about half the row. They all take the width of the widest, "已收藏",
    // so that marking a favourite moves nothing.
    Item {
        id: titleRow
        objectName: "titleRow"
        width: root.innerWidth
        height: Math.max(title.y + title.height, actions.height)
        readonly property int buttonCount: switchSource.visible ? 3 : 2
        readonly property real buttonWidth: widest.implicitWidth
        readonly property real titleMinimum: Math.min(title.implicitWidth, width * 0.45)
        readonly property int perLine: Math.max(1, Math.min(buttonCount,
            Math.floor((width - 12 - titleMinimum + 8) / (buttonWidth + 8))))
        AppButton {
            id: widest
            visible: false
            kind: "tonal"
            iconName: "favorite"
            text: "已收藏"
        }
        Text {
            id: title
            objectName: "detailTitle"
            textFormat: Text.PlainText
            // The first line level with the first line of buttons.
            y: Math.max(0, (widest.implicitHeight - implicitHeight / Math.max(1, lineCount)) / 2)
            width: Math.max(0, titleRow.width - 12 - actions.width)
            text: root.st.title
            wrapMode: Text.Wrap
            maximumLineCount: root.compact ? 4 : 6
            elide: Text.ElideRight
            font.pixelSize: 24
            font.bold: true
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        Flow {
            id: actions
            objectName: "titleActions"
            anchors.right: parent.right
            width: titleRow.perLine * titleRow.buttonWidth + (titleRow.perLine - 1) * spacing
            spacing: 8
            // A click on these leaves the keys with the player (F, Space,
            // the arrows); Tab still reaches them.
            AppButton {
                objectName: "favoriteButton"
                width: titleRow.buttonWidth
                focusPolicy: Qt.TabFocus
                kind: root.st.favorite ? "tonal" : "outlined"
                iconName: root.st.favorite ? "favorite" : "favorite_border"
                text: root.st.favorite ? "已收藏" : "收藏"
                onClicked: root.st.toggleFavorite()
            }
            AppButton {
                objectName: "reportButton"
                width: titleRow.buttonWidth
                focusPolicy: Qt.TabFocus
                kind: "outlined"
                iconName: "report"
                text: "报错"
                onClicked: root.reportWanted()
            }
            AppButton {
                id: switchSource
                objectName: "switchSourceButton"
                width: titleRow.buttonWidth
                visible: root.st.canSwitchSource
                focusPolicy: Qt.TabFocus
                kind: "outlined"
                iconName: "swap_horiz"
                text: "换源"
                onClicked: root.switchSourceWanted()
            }
        }
    }
    Item { width: 1; height: 7; visible: infoText.visible }
    Text {
        id: infoText
        textFormat: Text.PlainText
        visible: text.length > 0
        width: root.innerWidth
        text: root.st.infoLine
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.family: AppTheme.fontFamily
        color: AppTheme.subtleText
    }
    Item { width: 1; height: 9; visible: chips.visible }
    Flow {
        id: chips
        objectName: "filterChips"
        visible: root.st.filterChips.length > 0
        width: root.innerWidth
        spacing: 7
        Repeater {
            model: root.st.filterChips
            delegate: AppChip {
                required property var modelData
                text: modelData.value
                iconName: modelData.icon
                onClicked: root.st.openFilter(modelData.kind, modelData.value)
            }
        }
    }
    Item { width: 1; height: 7; visible: cloud.visible }
    Row {
        id: cloud
        visible: root.st.cloudText.length > 0
        spacing: 6
        Icon { name: "cloud"; size: 18; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
        Text {
            textFormat: Text.PlainText
            text: root.st.cloudText
            font.pixelSize: 14
            font.family: AppTheme.fontFamily
            color: AppTheme.text
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Item { width: 1; height: 14; visible: synopsis.visible }
    Column {
        id: synopsis
        visible: root.st.synopsis.length > 0
        width: root.innerWidth
        spacing: 6
        Text {
            textFormat: Text.PlainText
            text: "简介"
            font.pixelSize: 17
            font.bold: true
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        Text {
            objectName: "synopsis"
            textFormat: Text.PlainText
            width: parent.width
            text: root.st.synopsis
            wrapMode: Text.Wrap
            maximumLineCount: root.compact ? 8 : 12
            elide: Text.ElideRight
            lineHeight: 1.25
            font.pixelSize: 14
            font.family: AppTheme.fontFamily
            color: AppTheme.subtleText
        }
    }
    Item { width: 1; height: 16; visible: episodes.visible }
    EpisodePicker {
        id: episodes
        width: root.innerWidth
        queue: root.st.session ? root.st.session.queue : null
        lines: root.st.lineNames
        line: root.st.line
        onLineChosen: index => root.st.showLine(index)
        ranges: root.st.episodeRanges
        range: root.st.episodeRange
        shown: root.st.shownEpisodes
        offset: root.st.shownEpisodeOffset
        onRangeChosen: index => root.st.showEpisodeRange(index)
        onEpisodeChosen: episode => root.st.openEpisode(episode)
    }
}
