import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// "清晰度" of the player bar: the variants of the master playlist the episode
// plays from, the one playing marked; choosing another reopens the episode
// at the same place. Shown only when there is a choice.
ToolButton {
    id: root
    required property PlaybackSession session
    readonly property bool menuOpen: menu.visible
    objectName: "qualityButton"
    visible: session.variants.length > 1
    text: session.variant >= 0 && session.variant < session.variants.length ? session.variants[session.variant] : "清晰度"
    // Tab stops here while the bar shows; a click leaves the keys with the player.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: openMenu()
    Keys.onEnterPressed: openMenu()
    Keys.onSpacePressed: openMenu()
    FocusRing { shown: root.visualFocus; radius: 8; border.color: "white" }
    font.bold: true
    font.family: AppTheme.fontFamily
    // "720P", not the style's capitals of a mixed label.
    font.capitalization: Font.MixedCase
    Material.foreground: "white"
    ToolTip.text: "清晰度"
    ToolTip.visible: hovered && !menu.visible
    ToolTip.delay: 500
    onClicked: openMenu()
    // The menu starts on the variant playing, however it was opened; opened
    // from the keyboard, it gives the keyboard back to this button when it
    // closes.
    function openMenu() {
        menu.fromKeyboard = root.activeFocus
        menu.open()
    }

    AppMenu {
        id: menu
        objectName: "qualityMenu"
        y: -implicitHeight
        focus: true
        property bool fromKeyboard: false
        onOpened: currentIndex = Math.max(0, root.session.variant)
        onClosed: if (fromKeyboard) root.forceActiveFocus(Qt.TabFocusReason)
        Repeater {
            model: menu.filled ? root.session.variants : []
            delegate: AppMenuItem {
                required property string modelData
                required property int index
                objectName: "quality-" + index
                current: index === root.session.variant
                text: modelData
                onTriggered: root.session.chooseVariant(index)
            }
        }
    }
}
