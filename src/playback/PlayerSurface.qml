import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// The black player area and its layers, back to front: the video with its
// controls (or the pre-roll in its place), the pause advertisement on its
// dimmed layer, the loading box or the buffering ring, the failure notice,
// the notice of a skipped opening or ending, the next episode's countdown.
Rectangle {
    id: root
    required property DetailScreenState st
    required property PreferencesStore preferences
    property bool fullscreen: false
    signal fullscreenRequested(bool enter)
    readonly property PlaybackSession session: st.session
    readonly property EpisodeAdvance advance: st.advance
    readonly property alias controls: controlLayer
    // A menu of the bar is open: it takes Escape and the arrows first, and
    // the next episode's card steps aside, its countdown waiting, so that
    // the menu never covers it.
    readonly property bool barMenuOpen: skipButton.menuOpen || controlLayer.menuOpen
    onBarMenuOpenChanged: root.advance.holdCountdown(barMenuOpen)
    function menuOpen() {
        return barMenuOpen
    }
    color: "black"
    clip: true
    // Escape closes what lies over the picture before it leaves the screen:
    // the pause advertisement.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && root.st.advertisements.pauseAdShown
    Keys.onEscapePressed: event => {
        if (root.st.advertisements.pauseAdShown)
            root.st.closePauseAd()
        else
            event.accepted = false
    }

    VideoView {
        id: video
        objectName: "videoView"
        anchors.fill: parent
        player: root.session.player
    }

    PlayerControls {
        id: controlLayer
        objectName: "playerControls"
        anchors.fill: parent
        visible: !root.st.advertisements.prerollShown
        enabled: visible
        player: root.session.player
        preferences: root.preferences
        hasNextEpisode: root.st.hasNextEpisode
        isLastEpisode: !root.st.hasNextEpisode
        fullscreen: root.fullscreen
        onNextEpisode: root.st.nextEpisode()
        onUserPause: root.st.userPause()
        onUserPlay: root.st.advertisements.hidePauseAd()
        onFullscreenRequested: enter => root.fullscreenRequested(enter)
        trailingItems: [
            SkipMenuButton {
                id: skipButton
                advance: root.advance
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                visible: root.session.mediaReady
            }
        ]
    }

    // The pre-roll takes the video's place; it cannot be closed.
    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: root.st.advertisements.prerollShown
        AdPlayerOverlay {
            objectName: "prerollOverlay"
            anchors.fill: parent
            imageSource: root.st.advertisements.prerollShown ? root.st.advertisements.prerollImage : ""
            badgeText: root.st.advertisements.prerollText
            onClicked: root.st.advertisements.openAd("preroll", 0, Window.width, Window.height)
            onImageError: root.st.advertisements.finishPreRoll()
        }
    }

    // Above the bar and the resume button, which work while paused.
    Rectangle {
        objectName: "pauseAdLayer"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }
        anchors.bottomMargin: controlLayer.reservedBottom
        visible: root.st.advertisements.pauseAdShown
        color: Qt.rgba(0, 0, 0, 0.48)
        MouseArea { anchors.fill: parent; onClicked: root.st.closePauseAd() }
        AdPlayerOverlay {
            objectName: "pauseOverlay"
            anchors.fill: parent
            imageSource: root.st.advertisements.pauseAdShown ? root.st.advertisements.prerollImage : ""
            closable: true
            onClicked: root.st.advertisements.openAd("pause", 0, Window.width, Window.height)
            onClosed: root.st.closePauseAd()
            onImageError: root.st.closePauseAd()
        }
    }

    Rectangle {
        objectName: "loadingBox"
        anchors.centerIn: parent
        visible: root.st.advertisements.prerollSeconds === 0 && !root.session.mediaReady && !root.session.failureShown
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
            return root.st.advertisements.prerollSeconds === 0 && !root.session.mediaReady && !root.session.failureShown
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
                    text: root.session.failureMessage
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
            AppButton {
                objectName: "reloadButton"
                text: "重新加载"
                iconName: "refresh"
                onClicked: root.session.reload()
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
