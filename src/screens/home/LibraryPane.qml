import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Chengzhou

// Favourites or play history of the selected source.
Item {
    id: pane
    required property LocalLibrary library
    property alias history: model.history
    property alias sourceId: model.sourceId
    property int generation: 0
    // In the narrow layout, whose bar has only "收藏": the two lists are two
    // tabs of one page.
    property bool tabs: false
    signal open(var video, int episode)
    signal tabChosen(bool history)

    onGenerationChanged: model.reload()
    LibraryPaneState { id: model; library: pane.library }

    ProgressRing { anchors.centerIn: parent; size: 40; visible: model.loading }

    AdaptivePanel {
        id: clearConfirm
        objectName: "clearLibraryConfirm"
        title: pane.history ? "清空播放历史？" : "清空收藏？"
        maxWidth: 420
        closeButton: false
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            lineHeight: 1.2
            color: AppTheme.text
            text: pane.history ? "将删除当前数据源的全部播放历史，删除后无法恢复。"
                               : "将删除当前数据源的全部收藏，删除后无法恢复。"
        }
        // The keyboard starts on the harmless choice.
        onOpened: keepButton.forceActiveFocus(Qt.TabFocusReason)
        actions: [
            AppButton { id: keepButton; objectName: "clearLibraryCancel"; kind: "text"; text: "取消"; onClicked: clearConfirm.close() },
            AppButton {
                objectName: "clearLibraryConfirmButton"
                kind: "filled"
                text: "清空"
                onClicked: {
                    clearConfirm.close()
                    model.clear()
                }
            }
        ]
    }
    ListView {
        id: list
        visible: !model.loading
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        topMargin: 22
        bottomMargin: 90
        clip: true
        model: model.entries
        ScrollBar.vertical: ScrollBar {}
        header: Column {
            width: list.width
            spacing: 4
            Row {
                objectName: "libraryTabs"
                visible: pane.tabs
                spacing: 8
                bottomPadding: 10
                AppChip {
                    objectName: "favoritesTab"
                    text: "收藏"
                    iconName: "favorite"
                    selected: !pane.history
                    onClicked: if (pane.history) pane.tabChosen(false)
                }
                AppChip {
                    objectName: "historyTab"
                    text: "历史"
                    iconName: "history"
                    selected: pane.history
                    onClicked: if (!pane.history) pane.tabChosen(true)
                }
            }
            RowLayout {
                width: parent.width
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: pane.history ? "播放历史" : "收藏"
                    font.pixelSize: 26
                    font.weight: Font.ExtraBold
                    font.family: AppTheme.fontFamily
                    color: AppTheme.text
                }
                AppButton {
                    objectName: "clearLibrary"
                    kind: "text"
                    iconName: "delete_sweep"
                    text: "清空"
                    enabled: model.entries.length > 0
                    // Every entry of the source goes at once: asked first.
                    onClicked: clearConfirm.open()
                }
            }
            Text { textFormat: Text.PlainText; text: "当前数据源本地保存，最多 20 条"; color: AppTheme.subtleText; font.family: AppTheme.fontFamily }
            Text {
                objectName: "libraryMessage"
                textFormat: Text.PlainText
                visible: model.message.length > 0
                text: model.message
                color: AppTheme.error
                font.family: AppTheme.fontFamily
            }
            Item { width: 1; height: 18 }
            Text {
                textFormat: Text.PlainText
                visible: model.entries.length === 0
                width: parent.width
                topPadding: 80
                bottomPadding: 80
                horizontalAlignment: Text.AlignHCenter
                text: pane.history ? "暂无播放历史" : "暂无收藏"
                color: AppTheme.subtleText
                font.family: AppTheme.fontFamily
            }
        }
        delegate: Item {
            required property var modelData
            required property int index
            width: list.width
            height: 102
            Rectangle {
                id: row
                objectName: "libraryRow"
                readonly property string title: modelData.video.name
                anchors.fill: parent
                anchors.bottomMargin: 10
                radius: 16
                color: AppTheme.surface
                border.color: pointer.containsMouse ? AppTheme.accent : AppTheme.outline
                activeFocusOnTab: true
                Keys.onReturnPressed: pane.open(modelData.video, modelData.episode)
                Keys.onEnterPressed: pane.open(modelData.video, modelData.episode)
                Keys.onSpacePressed: pane.open(modelData.video, modelData.episode)
                // Keep the focused row in view while Tab walks the list.
                onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(index, ListView.Contain)
                FocusRing { shown: row.activeFocus; radius: row.radius }
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onPositionChanged: mouse => PlayerLibrary.pointerAt(pointer.mapToGlobal(mouse.x, mouse.y))
                    onClicked: pane.open(modelData.video, modelData.episode)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 12
                    Item {
                        Layout.preferredWidth: 112; Layout.preferredHeight: 72
                        PosterImage { anchors.fill: parent; imageUrl: modelData.video.image }
                        RoundedMask { anchors.fill: parent; radius: 10; backdrop: AppTheme.surface }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 5
                        Text { textFormat: Text.PlainText; width: parent.width; text: modelData.video.name; font.bold: true; elide: Text.ElideRight; font.family: AppTheme.fontFamily; color: AppTheme.text }
                        Text { textFormat: Text.PlainText; width: parent.width; text: modelData.subtitle; elide: Text.ElideRight; font.family: AppTheme.fontFamily; color: AppTheme.subtleText }
                    }
                    IconButton {
                        iconName: pane.history ? "close" : "favorite"
                        iconColor: pane.history ? AppTheme.text : AppTheme.error
                        tip: pane.history ? "删除记录" : "取消收藏"
                        onClicked: model.remove(index)
                    }
                }
            }
        }
    }
}
