import QtQuick
import Chengzhou

// "继续观看" above the catalogue: the unfinished episodes of the source, newest
// first, each with its episode's name and how far into it the place is. A
// click, Enter or Space resumes it; Tab takes the cards one by one as the
// grid does, ←/→ move between them.
Column {
    id: root
    // ContinueWatching's entries.
    property var entries: []
    signal chosen(var video, int episode)
    visible: entries.length > 0
    spacing: 10
    bottomPadding: visible ? 16 : 0

    Text {
        textFormat: Text.PlainText
        text: "继续观看"
        font.pixelSize: 17
        font.bold: true
        font.family: AppTheme.fontFamily
        color: AppTheme.text
    }
    Flickable {
        id: strip
        objectName: "continueStrip"
        width: parent.width
        height: cards.height
        contentWidth: cards.width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The card the keyboard is on is brought into view sideways.
        function reveal(card) {
            const left = card.x
            const right = card.x + card.width
            if (left < contentX)
                contentX = Math.max(0, left - 8)
            else if (right > contentX + width)
                contentX = Math.min(contentWidth - width, right - width + 8)
        }
        Row {
            id: cards
            spacing: 12
            Repeater {
                id: repeater
                model: root.entries
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "continue-" + index
                    width: 208
                    height: poster.height + 58
                    radius: 14
                    color: AppTheme.surface
                    border.color: AppTheme.outline
                    activeFocusOnTab: true
                    Keys.onTabPressed: event => event.accepted = KeyWalk.walk(card, !(event.modifiers & Qt.ShiftModifier))
                    Keys.onBacktabPressed: event => event.accepted = KeyWalk.walk(card, false)
                    Keys.onReturnPressed: root.chosen(modelData.video, modelData.episode)
                    Keys.onEnterPressed: root.chosen(modelData.video, modelData.episode)
                    Keys.onSpacePressed: root.chosen(modelData.video, modelData.episode)
                    Keys.onLeftPressed: if (index > 0) repeater.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onRightPressed: if (index < repeater.count - 1) repeater.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
                    onActiveFocusChanged: if (activeFocus) strip.reveal(card)
                    Item {
                        id: poster
                        anchors { left: parent.left; right: parent.right; top: parent.top }
                        height: Math.round(width * 9 / 16)
                        PosterImage { anchors.fill: parent; imageUrl: card.modelData.image }
                        // How far into the episode the place is.
                        Rectangle {
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                            height: 4
                            color: Qt.rgba(0, 0, 0, 0.45)
                            visible: card.modelData.progress >= 0
                            Rectangle {
                                objectName: "continueProgress"
                                width: parent.width * Math.max(0, card.modelData.progress)
                                height: parent.height
                                color: AppTheme.accent
                            }
                        }
                    }
                    Column {
                        anchors { left: parent.left; right: parent.right; top: poster.bottom; margins: 10 }
                        spacing: 3
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            text: card.modelData.name
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.bold: true
                            font.family: AppTheme.fontFamily
                            color: AppTheme.text
                        }
                        Text {
                            objectName: "continueEpisode"
                            width: parent.width
                            textFormat: Text.PlainText
                            text: card.modelData.episodeName
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            font.family: AppTheme.fontFamily
                            color: AppTheme.subtleText
                        }
                    }
                    RoundedMask { anchors.fill: parent; radius: card.radius; backdrop: AppTheme.page }
                    Rectangle {
                        anchors.fill: parent
                        radius: card.radius
                        color: "transparent"
                        border.color: AppTheme.outline
                    }
                    FocusRing { shown: card.activeFocus; radius: card.radius }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.chosen(card.modelData.video, card.modelData.episode)
                    }
                }
            }
        }
    }
}
