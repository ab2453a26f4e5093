import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// The black player area and its layers, back to front: the video, dimmed
// when the screen asks, its controls, what the screen lays over the picture
// (its advertisements), the loading box or the buffering ring, the failure
// notice, the notice of a skipped opening or ending, the next episode's
// countdown.
Rectangle {
    id: root
    required property PlaybackSession session
    required property EpisodeAdvance advance
    required property PreferencesStore preferences
    property bool fullscreen: false
    // Something takes the video's place (a pre-roll): no controls.
    property bool covered: false
    // Nothing opens yet (a pre-roll counts down): no loading box.
    property bool openingHeld: false
    // Something lies over the picture that Escape closes before it leaves
    // the screen (a pause advertisement).
    property bool overlayClosable: false
    // What the screen lays over the picture, under the notices.
    default property alias overlays: overlayLayer.data
    // The band at the bottom that the bar and the resume button take, and
    // that of the bar alone.
    readonly property real reservedBottom: controlLayer.reservedBottom
    readonly property real barBand: controlLayer.barBand
    // The picture is dimmed under the controls (for a pause advertisement):
    // the bar and the resume button stay bright and usable.
    property bool dimmed: false
    signal fullscreenRequested(bool enter)
    signal userPause()
    signal userPlay()
    signal closeOverlay()
    // The title may be had from another source: the failure notice offers it.
    property bool canSwitchSource: false
    signal switchSourceWanted()
    readonly property alias controls: controlLayer
    // A menu of the bar is open: it takes Escape and the arrows first, and
    // the next episode's card steps aside, its countdown waiting, so that
    // the menu never covers it.
    readonly property bool barMenuOpen: skipButton.menuOpen || qualityButton.menuOpen || controlLayer.menuOpen
    onBarMenuOpenChanged: root.advance.holdCountdown(barMenuOpen)
    function menuOpen() {
        return barMenuOpen
    }
    // A failure's text with its code ("…请稍后再试（P206）") wraps before the
    // last phrase, never between the phrase and the code, which would
    // leave the code alone on a line of its own.
    function keepCodeWithText(text) {
        const parts = /^([\s\S]*[，。；：、,.;:]\s*)?([^，。；：、,.;:]+（[A-Z]\d+）)$/.exec(text)
        return parts ? (parts[1] || "") + parts[2].split("").join("\u2060") : text
    }
    color: "black"
    clip: true
    // Moving between the page and the full-screen layer takes the keyboard
    // from the item that had it: it goes back there once the move is done
    // (to the player's keys when it came from elsewhere), so that Space, M
    // and the arrows go on working.
    property Item _keysBefore: null
    onFullscreenChanged: Qt.callLater(_giveKeysBack)
    function _giveKeysBack() {
        const before = _keysBefore
        _keysBefore = null
        const now = root.Window.activeFocusItem
        if (!root.visible || (now && now !== root.Window.contentItem))
            return
        if (before && before.visible && before.enabled)
            before.forceActiveFocus(Qt.TabFocusReason)
        else
            controlLayer.forceActiveFocus()
    }
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && root.overlayClosable
    Keys.onEscapePressed: event => {
        if (root.overlayClosable)
            root.closeOverlay()
        else
            event.accepted = false
    }

    VideoView {
        id: video
        objectName: "videoView"
        anchors.fill: parent
        player: root.session.player
    }
    Rectangle {
        objectName: "pictureDim"
        anchors.fill: parent
        visible: root.dimmed
        color: Qt.rgba(0, 0, 0, 0.48)
    }

    PlayerControls {
        id: controlLayer
        objectName: "playerControls"
        anchors.fill: parent
        visible: !root.covered
        enabled: visible
        player: root.session.player
        preferences: root.preferences
        hasNextEpisode: root.session.queue.hasNext
        isLastEpisode: !root.session.queue.hasNext
        fullscreen: root.fullscreen
        trailingMenuOpen: skipButton.menuOpen || qualityButton.menuOpen
        onNextEpisode: root.session.openNext()
        onUserPause: root.userPause()
        onUserPlay: root.userPlay()
        onFullscreenRequested: enter => {
            root._keysBefore = root.Window.activeFocusItem
            root.fullscreenRequested(enter)
        }
        trailingItems: [
            SkipMenuButton {
                id: skipButton
                advance: root.advance
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                visible: root.session.mediaReady
            },
            QualityMenuButton {
                id: qualityButton
                session: root.session
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            }
        ]
    }

    Item {
        id: overlayLayer
        anchors.fill: parent
    }

    Rectangle {
        objectName: "loadingBox"
        anchors.centerIn: parent
        visible: !root.openingHeld && !root.session.mediaReady && !root.session.failureShown
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.54)
        width: Math.max(loadingColumn.implicitWidth + 40, 120)
        height: loadingColumn.implicitHeight + 32
        Column {
            id: loadingColumn
            anchors.centerIn: parent
            spacing: 12
            ProgressRing { size: 30; color: "white"; anchors.horizontalCenter: parent.horizontalCenter }
            Text {
                objectName: "statusText"
                textFormat: Text.PlainText
                text: root.session.statusText
                color: "white"
                font.pixelSize: 14
                font.family: AppTheme.fontFamily
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
    ProgressRing {
        objectName: "bufferingRing"
        anchors.centerIn: parent
        size: 44
        color: "white"
        visible: !loadingBoxVisible() && root.session.phase === PlaybackSession.Buffering && !root.session.noticeVisible
        function loadingBoxVisible() {
            return !root.openingHeld && !root.session.mediaReady && !root.session.failureShown
        }
    }

    Rectangle {
        id: notice
        objectName: "failureNotice"
        visible: root.session.noticeVisible
        anchors { top: parent.top; right: parent.right; margins: 18 }
        width: Math.min(360, root.width - 36)
        height: noticeColumn.implicitHeight + 28
        radius: 14
        color: Qt.rgba(0.08, 0.09, 0.11, 0.92)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Column {
            id: noticeColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14; rightMargin: 40 }
            spacing: 8
            Row {
                spacing: 8
                width: parent.width
                Icon { id: warn; name: "warning"; size: 22; color: "#FFB74D" }
                Text {
                    objectName: "failureMessage"
                    textFormat: Text.PlainText
                    width: parent.width - warn.width - 8
                    text: root.keepCodeWithText(root.session.failureMessage)
                    wrapMode: Text.Wrap
                    font.bold: true
                    font.pixelSize: 15
                    font.family: AppTheme.fontFamily
                    color: "white"
                }
            }
            Text {
                objectName: "stillTryingHint"
                textFormat: Text.PlainText
                visible: root.session.stillTrying
                width: parent.width
                text: "播放器仍会继续尝试，若随后恢复播放，本提示会自动消失。"
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.family: AppTheme.fontFamily
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Flow {
                width: parent.width
                spacing: 8
                AppButton {
                    objectName: "reloadButton"
                    text: "重新加载"
                    iconName: "refresh"
                    onClicked: root.session.reload()
                }
                AppButton {
                    objectName: "noticeSwitchSource"
                    visible: root.canSwitchSource
                    kind: "outlined"
                    text: "换源"
                    iconName: "swap_horiz"
                    // The notice is dark in both themes.
                    onDark: true
                    onClicked: root.switchSourceWanted()
                }
            }
        }
        IconButton {
            objectName: "closeNotice"
            anchors { top: parent.top; right: parent.right; margins: 4 }
            iconName: "close"
            iconSize: 18
            iconColor: "white"
            tip: "关闭提示"
            onClicked: root.session.dismissNotice()
        }
    }

    Rectangle {
        objectName: "skipNotice"
        // Never under the next episode's card, which a short player brings up to it.
        z: 2
        visible: root.advance.notice !== ""
        anchors { top: parent.top; left: parent.left; margins: 18 }
        width: Math.min(skipNoticeText.implicitWidth + 28, root.width - 36)
        height: 34
        radius: 17
        color: Qt.rgba(0, 0, 0, 0.68)
        Text {
            id: skipNoticeText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 28)
            elide: Text.ElideRight
            text: root.advance.notice
            color: "white"
            font.pixelSize: 13
            font.family: AppTheme.fontFamily
        }
    }

    // Enter plays the next episode at once, Escape stays with this one.
    FocusScope {
        id: nextCard
        objectName: "nextEpisodeCard"
        readonly property bool shown: root.advance.countdownShown && !root.barMenuOpen
        visible: shown
        // Beside the controls' resume button, which shows once an episode ends.
        anchors {
            right: parent.right
            bottom: parent.bottom
            rightMargin: (root.fullscreen ? 68 : 56) + 32
            bottomMargin: 108
        }
        width: Math.min(320, root.width - anchors.rightMargin - 18)
        height: nextColumn.implicitHeight + 28
        onShownChanged: {
            if (shown)
                playNow.forceActiveFocus()
            else if (activeFocus)
                controlLayer.forceActiveFocus()
        }
        // An open menu takes Escape first.
        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && !root.menuOpen()
        Keys.onEscapePressed: event => {
            if (root.menuOpen())
                event.accepted = false
            else
                root.advance.cancelCountdown()
        }
        Keys.onReturnPressed: root.advance.playNextNow()
        Keys.onEnterPressed: root.advance.playNextNow()
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Qt.rgba(0.08, 0.09, 0.11, 0.92)
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        Column {
            id: nextColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
            spacing: 6
            Text {
                objectName: "nextEpisodeTitle"
                textFormat: Text.PlainText
                text: "即将播放下一集"
                font.bold: true
                font.pixelSize: 16
                font.family: AppTheme.fontFamily
                color: "white"
            }
            Text {
                objectName: "nextEpisodeLine"
                textFormat: Text.PlainText
                width: parent.width
                elide: Text.ElideRight
                text: root.advance.nextEpisodeName + " · " + root.advance.countdownSeconds + " 秒后开始"
                font.pixelSize: 13
                font.family: AppTheme.fontFamily
                color: Qt.rgba(1, 1, 1, 0.72)
            }
            Item { width: 1; height: 4 }
            Row {
                spacing: 10
                AppButton {
                    id: playNow
                    objectName: "playNextNow"
                    text: "立即播放"
                    iconName: "skip_next"
                    onClicked: root.advance.playNextNow()
                    FocusRing { shown: playNow.activeFocus; radius: 14; border.color: "white" }
                }
                AppButton {
                    id: cancelNext
                    objectName: "cancelNext"
                    text: "取消"
                    kind: "outlined"
                    onClicked: root.advance.cancelCountdown()
                    FocusRing { shown: cancelNext.activeFocus; radius: 14; border.color: "white" }
                }
            }
        }
    }
}
