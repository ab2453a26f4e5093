import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// "跳过片头" and "跳过片尾" of the player bar: each set from the current
// position or taken away, for every episode of the video.
ToolButton {
    id: root
    required property EpisodeAdvance advance
    readonly property bool menuOpen: menu.visible
    objectName: "skipButton"
    text: "片头片尾"
    // Tab stops here while the bar shows; a click leaves the keys with the player.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: openMenu()
    Keys.onEnterPressed: openMenu()
    Keys.onSpacePressed: openMenu()
    FocusRing { shown: root.visualFocus; radius: 8; border.color: "white" }
    font.bold: true
    font.family: AppTheme.fontFamily
    Material.foreground: advance.openingSet || advance.endingSet ? "#7CC4FF" : "white"
    ToolTip.text: summary()
    // Two lines tall, it would lie over the next episode's card above the
    // bar: it waits while the card shows.
    ToolTip.visible: hovered && !menu.visible && !advance.countdownShown
    ToolTip.delay: 500
    onClicked: openMenu()
    // Opened from the keyboard, the menu starts on its first item and gives
    // the keyboard back to this button when it closes.
    function openMenu() {
        menu.fromKeyboard = root.activeFocus
        menu.open()
    }

    function summary() {
        const parts = []
        parts.push(advance.openingSet ? "跳过片头：" + advance.openingText + " 之前" : "跳过片头：未设置")
        parts.push(advance.endingSet ? "跳过片尾：最后 " + advance.endingText : "跳过片尾：未设置")
        return parts.join("\n")
    }

    AppMenu {
        id: menu
        objectName: "skipMenu"
        y: -implicitHeight
        width: 340
        // It takes the keys while open: Escape closes it first.
        focus: true
        property bool fromKeyboard: false
        onOpened: if (fromKeyboard) currentIndex = 0
        onClosed: if (fromKeyboard) root.forceActiveFocus(Qt.TabFocusReason)

        AppMenuItem {
            objectName: "setOpening"
            text: root.advance.openingSet ? "跳过片头：改为当前位置（现为 " + root.advance.openingText + "）"
                                          : "跳过片头：设为当前位置"
            onTriggered: root.advance.setOpeningHere()
        }
        AppMenuItem {
            objectName: "clearOpening"
            text: "取消跳过片头"
            enabled: root.advance.openingSet
            onTriggered: root.advance.clearOpening()
        }
        MenuSeparator {}
        AppMenuItem {
            objectName: "setEnding"
            text: root.advance.endingSet ? "跳过片尾：改为当前位置（现为最后 " + root.advance.endingText + "）"
                                         : "跳过片尾：设为当前位置"
            onTriggered: root.advance.setEndingHere()
        }
        AppMenuItem {
            objectName: "clearEnding"
            text: "取消跳过片尾"
            enabled: root.advance.endingSet
            onTriggered: root.advance.clearEnding()
        }
    }
}
