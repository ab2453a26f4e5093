import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// The controls over the video: seek bar, play/pause, next episode, time,
// volume, rate and fullscreen, a tap to pause, a double tap for fullscreen,
// a horizontal drag to seek, and the keys of the player. They fade out while
// the video plays and come back with any movement.
FocusScope {
    id: root
    required property Player player
    property PreferencesStore preferences
    property bool hasNextEpisode: false
    property bool isLastEpisode: true
    property bool fullscreen: false
    signal nextEpisode()
    signal userPause()
    signal userPlay()
    signal fullscreenRequested(bool enter)
    readonly property PlayerControlsState controls: cs
    // Buttons of the screen's own, shown in the bar before the volume.
    property alias trailingItems: extraRow.data
    // The band at the bottom that the bar and the resume button take: what
    // the screen lays over the picture stays above it.
    readonly property real reservedBottom: height - (resume.visible ? resume.y : bar.y)
    // The band of the bar alone.
    readonly property real barBand: height - bar.y
    readonly property bool menuOpen: rateMenu.visible
    // A menu the screen added to the bar is open.
    property bool trailingMenuOpen: false
    // The keyboard is on a control of the bar.
    readonly property bool barFocused: {
        const focused = root.Window.activeFocusItem
        return !!focused && KeyWalk.inside(focused, bar)
    }

    PlayerControlsState {
        id: cs
        player: root.player
        preferences: root.preferences
        fullscreen: root.fullscreen
        keptShown: root.barFocused || root.menuOpen || root.trailingMenuOpen
        onUserPausing: root.userPause()
        onUserPlaying: root.userPlay()
        onFullscreenRequested: enter => root.fullscreenRequested(enter)
    }

    // Escape leaves fullscreen before the window's own Escape (back) sees it.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && cs.fullscreen
    Keys.onPressed: event => {
        // Tab moves on from the player itself (not from the page around it,
        // as it would unhandled), into the bar, shown first so that its
        // controls are stops.
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            cs.showControls()
            const next = root.nextItemInFocusChain(event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier))
            if (next)
                next.forceActiveFocus(event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = !!next
            return
        }
        event.accepted = cs.handleKey(event.key, event.isAutoRepeat)
    }

    // A member, so that the call put off is dropped with the controls when
    // their page goes before the next turn.
    Component.onCompleted: Qt.callLater(_begin)
    function _begin() {
        if (root.visible)
            root.forceActiveFocus()
        cs.begin()
    }
    // Shown after the pre-roll: the keys of the player work at once.
    onVisibleChanged: if (visible) Qt.callLater(root.forceActiveFocus)

    // Taps, double taps and horizontal drags anywhere over the picture.
    MouseArea {
        id: surface
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.fullscreen && !cs.controlsVisible ? Qt.BlankCursor : Qt.ArrowCursor
        property real pressX: 0
        property real pressY: 0
        property bool dragging: false
        property bool decided: false
        onEntered: cs.showControls()
        onPressed: mouse => {
            root.forceActiveFocus()
            pressX = mouse.x
            pressY = mouse.y
            dragging = false
            decided = false
        }
        onPositionChanged: mouse => {
            cs.showControls()
            if (!pressed)
                return
            const dx = mouse.x - pressX
            const dy = mouse.y - pressY
            if (!decided && Math.max(Math.abs(dx), Math.abs(dy)) >= Qt.styleHints.startDragDistance) {
                decided = true
                // A vertical drag is taken and does nothing.
                dragging = Math.abs(dx) > Math.abs(dy)
                if (dragging)
                    cs.seekPreview.dragStart(pressX)
            }
            if (dragging)
                cs.seekPreview.dragUpdate(mouse.x, root.width)
        }
        onReleased: {
            if (dragging)
                cs.seekPreview.dragEnd()
        }
        onClicked: {
            if (decided)
                return
            tapTimer.restart()
        }
        onDoubleClicked: {
            tapTimer.stop()
            cs.toggleFullscreen()
        }
        Timer {
            id: tapTimer
            interval: Qt.styleHints.mouseDoubleClickInterval
            onTriggered: cs.togglePlay()
        }
    }

    ProgressRing {
        objectName: "controlsSpinner"
        anchors.centerIn: parent
        size: 44
        color: "white"
        visible: cs.spinnerVisible
    }

    Rectangle {
        objectName: "volumeIndicator"
        anchors.centerIn: parent
        visible: cs.volumeControl.indicatorVisible
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.6)
        width: indicatorRow.implicitWidth + 32
        height: indicatorRow.implicitHeight + 20
        Row {
            id: indicatorRow
            anchors.centerIn: parent
            spacing: 8
            Icon { name: "volume_up"; size: 24; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                textFormat: Text.PlainText
                text: cs.volumeControl.indicatorText
                color: "white"
                font.bold: true
                font.pixelSize: 18
                font.family: AppTheme.fontFamily
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Item {
        id: layer
        objectName: "controlsLayer"
        anchors.fill: parent
        opacity: cs.controlsVisible ? 1 : 0
        enabled: cs.controlsVisible
        Behavior on opacity { NumberAnimation { duration: 180 } }

        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.height / 2
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
            }
        }

        RoundButton {
            id: resume
            objectName: "resumeButton"
            visible: !root.player.playing
            anchors { right: parent.right; bottom: bar.top; rightMargin: 20; bottomMargin: 12 }
            width: root.fullscreen ? 68 : 56
            height: width
            focusPolicy: Qt.NoFocus
            Material.background: AppTheme.accent
            contentItem: Icon { name: "play_arrow"; size: root.fullscreen ? 38 : 32; color: "white" }
            ToolTip.text: "继续播放"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: cs.togglePlay()
        }

        Column {
            id: bar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 12; rightMargin: 12; bottomMargin: 4 }
            spacing: 0

            Slider {
                id: seekBar
                objectName: "seekBar"
                width: parent.width
                from: 0
                to: cs.seekPreview.sliderMaximum
                value: cs.seekPreview.sliderValue
                focusPolicy: Qt.TabFocus
                Material.accent: AppTheme.accent
                onMoved: cs.seekPreview.sliderMoved(value)
                onPressedChanged: pressed ? cs.seekPreview.sliderPressed() : cs.seekPreview.sliderReleased(value)
                // ←/→ step through the video as they do over the picture,
                // not by the slider's own tenth of a second.
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Left || event.key === Qt.Key_Right)
                        event.accepted = cs.handleKey(event.key, event.isAutoRepeat) || event.isAutoRepeat
                }
                FocusRing { shown: seekBar.visualFocus; radius: height / 2; border.color: "white" }
            }

            Item {
                width: parent.width
                height: 44
                Row {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    IconButton {
                        objectName: "playPause"
                        iconName: root.player.playing ? "pause" : "play_arrow"
                        iconSize: 28
                        iconColor: "white"
                        ringColor: "white"
                        tip: root.player.playing ? "暂停" : "播放"
                        onClicked: cs.togglePlay()
                    }
                    IconButton {
                        objectName: "nextEpisode"
                        visible: root.hasNextEpisode
                        enabled: !root.isLastEpisode
                        iconName: "skip_next"
                        iconSize: 28
                        iconColor: "white"
                        ringColor: "white"
                        tip: root.isLastEpisode ? "已经是最后一集" : "下一集"
                        onClicked: root.nextEpisode()
                    }
                    // Its digits equally wide: the time counts in place.
                    TabularText {
                        objectName: "timeText"
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: 6
                        text: cs.seekPreview.timeText
                        color: "white"
                        font.pixelSize: 14
                        font.family: AppTheme.fontFamily
                    }
                }
                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    // What the screen adds to the bar, before the volume.
                    Row {
                        id: extraRow
                        spacing: 2
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    IconButton {
                        objectName: "muteButton"
                        iconName: cs.volumeControl.icon
                        iconSize: 24
                        iconColor: "white"
                        ringColor: "white"
                        tip: cs.volumeControl.muteTooltip
                        onClicked: cs.volumeControl.toggleMute()
                    }
                    Slider {
                        id: volumeSlider
                        objectName: "volumeSlider"
                        visible: !cs.volumeControl.compact(root.width)
                        width: 96
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: 1
                        value: cs.volumeControl.volume
                        focusPolicy: Qt.TabFocus
                        Material.accent: "white"
                        onMoved: cs.volumeControl.setVolume(value)
                        // Every arrow steps the volume as ↑/↓ do over the picture.
                        Keys.onPressed: event => {
                            const key = event.key === Qt.Key_Right ? Qt.Key_Up : event.key === Qt.Key_Left ? Qt.Key_Down : event.key
                            if (key === Qt.Key_Up || key === Qt.Key_Down)
                                event.accepted = cs.handleKey(key, event.isAutoRepeat) || event.isAutoRepeat
                        }
                        FocusRing { shown: volumeSlider.visualFocus; radius: height / 2; border.color: "white" }
                    }
                    ToolButton {
                        id: rateButton
                        objectName: "rateButton"
                        text: cs.rateText
                        // Tab stops here; a click leaves the keys with the player.
                        focusPolicy: Qt.TabFocus
                        Keys.onReturnPressed: openMenu()
                        Keys.onEnterPressed: openMenu()
                        FocusRing { shown: rateButton.visualFocus; radius: 8; border.color: "white" }
                        font.bold: true
                        font.family: AppTheme.fontFamily
                        // The rate reads "1.0x", not the style's capitals.
                        font.capitalization: Font.MixedCase
                        Material.foreground: "white"
                        ToolTip.text: "倍速"
                        ToolTip.visible: hovered && !rateMenu.visible
                        ToolTip.delay: 500
                        onClicked: openMenu()
                        // The menu starts on the rate in use, however it was opened;
                        // opened from the keyboard, it gives the keyboard back to
                        // this button.
                        function openMenu() {
                            rateMenu.fromKeyboard = rateButton.activeFocus
                            rateMenu.open()
                        }
                        AppMenu {
                            id: rateMenu
                            objectName: "rateMenu"
                            property bool fromKeyboard: false
                            y: -implicitHeight
                            onOpened: currentIndex = cs.rateLabels.indexOf(cs.rateText)
                            Repeater {
                                model: rateMenu.filled ? cs.rateLabels : []
                                delegate: AppMenuItem {
                                    required property string modelData
                                    required property int index
                                    objectName: "rate-" + index
                                    current: modelData === cs.rateText
                                    text: modelData
                                    onTriggered: cs.chooseRate(index)
                                }
                            }
                            onClosed: fromKeyboard ? rateButton.forceActiveFocus(Qt.TabFocusReason) : root.forceActiveFocus()
                        }
                    }
                    IconButton {
                        objectName: "fullscreenButton"
                        iconName: root.fullscreen ? "fullscreen_exit" : "fullscreen"
                        iconSize: 28
                        iconColor: "white"
                        ringColor: "white"
                        tip: root.fullscreen ? "退出全屏" : "全屏"
                        onClicked: cs.toggleFullscreen()
                    }
                }
            }
        }
    }
}
