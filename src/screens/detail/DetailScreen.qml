import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Chengzhou

// One video: the player, its information, episodes and related videos, and
// the advertisements beside them. Wide windows keep the rail, narrow ones the
// bottom bar; a phone held sideways shows the player and one list beside it.
Page {
    id: page
    objectName: "detailScreen"
    required property StreamingApp app
    required property var video
    property int initialEpisode: 0
    property real initialPosition: 0
    property bool returnFilterToCaller: false
    // Chosen by 换源 after the pre-roll was sat through on the copy before.
    property bool prerollSeen: false
    property bool fullscreen: false
    // Built by its opener rather than by the stack, which then leaves it
    // to whoever built it: it goes when it leaves the stack.
    property bool destroyWhenRemoved: false
    StackView.onRemoved: if (destroyWhenRemoved) page.destroy()
    readonly property alias state: detailState
    signal back()
    onBack: detailState.keepPlace()
    signal filterReturned(string kind, string value)
    signal filterScreenRequested(string kind, string value)
    signal relatedRequested(var video, bool returnFilterToCaller)
    signal sourceSwitchRequested(var video, int episode, real position)
    signal navigateRequested(int destination)

    readonly property int windowClass: DetailMetrics.windowClass(width, height)
    readonly property bool phone: windowClass === DetailMetrics.PhoneLandscape
    readonly property bool wide: windowClass === DetailMetrics.Wide
    title: detailState.title
    background: Rectangle { color: AppTheme.page }

    DetailScreenState {
        id: detailState
        api: page.app.api
        endpoints: page.app.endpoints
        ads: page.app.ads
        library: page.app.library
        preferences: page.app.preferences
        players: page.app.players
        video: page.video
        initialEpisode: page.initialEpisode
        initialPosition: page.initialPosition
        returnFilterToCaller: page.returnFilterToCaller
        prerollSeen: page.prerollSeen
        onFilterReturned: (kind, value) => page.filterReturned(kind, value)
        onFilterScreenRequested: (kind, value) => page.filterScreenRequested(kind, value)
        onRelatedRequested: (video, returnFilter) => page.relatedRequested(video, returnFilter)
        onNavigateRequested: destination => page.navigateRequested(destination)
        onSourceSwitchRequested: (video, episode, position) => page.sourceSwitchRequested(video, episode, position)
    }

    // Fullscreen is the whole window: the player moves onto this layer.
    property int _visibilityBefore: Window.Windowed
    function setFullscreen(enter) {
        if (enter === fullscreen || !Window.window)
            return
        if (enter) {
            _visibilityBefore = Window.window.visibility
            fullscreen = true
            Window.window.visibility = Window.FullScreen
        } else {
            fullscreen = false
            Window.window.visibility = _visibilityBefore === Window.FullScreen ? Window.Windowed : _visibilityBefore
        }
    }
    // Leaving the page leaves fullscreen first.
    function leave() {
        if (fullscreen)
            setFullscreen(false)
        else
            back()
    }

    header: BackHeader {
        visible: !page.phone && !page.fullscreen
        height: visible ? 56 : 0
        title: detailState.title
        onBack: page.back()
    }

    footer: Rectangle {
        visible: !page.wide && !page.phone && !page.fullscreen
        height: visible ? 72 : 0
        color: AppTheme.bar
        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: AppTheme.outline }
        // Home stays highlighted: the page sits above it.
        NavigationBar {
            anchors.centerIn: parent
            availableWidth: page.width
            onChosen: (position, destination) => detailState.navigate(destination)
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            visible: page.wide && !page.fullscreen
            Layout.fillHeight: true
            Layout.preferredWidth: 88
            color: AppTheme.rail
            NavigationRail {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 12
                onChosen: destination => detailState.navigate(destination)
            }
        }
        Rectangle { visible: page.wide && !page.fullscreen; Layout.fillHeight: true; Layout.preferredWidth: 1; color: AppTheme.outline }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The detail could not be loaded: the reason and a retry.
            Column {
                objectName: "detailFailure"
                visible: detailState.detailFailureMessage !== ""
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: surface.keepCodeWithText(detailState.detailFailureMessage)
                    font.pixelSize: 16
                    font.family: AppTheme.fontFamily
                    color: AppTheme.text
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    AppButton {
                        objectName: "detailRetry"
                        text: "重试"
                        iconName: "refresh"
                        onClicked: detailState.load()
                    }
                    AppButton {
                        objectName: "detailSwitchSource"
                        visible: detailState.canSwitchSource
                        kind: "outlined"
                        text: "换源"
                        iconName: "swap_horiz"
                        onClicked: page.openSourceSwitch()
                    }
                }
            }

            Item {
                id: arrangement
                anchors.fill: parent
                visible: detailState.session !== null && detailState.detailFailureMessage === ""
                readonly property bool twoColumn: !page.phone && page.width >= 768

                // Phone held sideways: the player on the left, full height.
                Item {
                    id: phoneSlot
                    visible: page.phone
                    width: page.phone ? DetailMetrics.landscapePlayerWidth(page.width) : 0
                    height: parent.height
                }

                Flickable {
                    id: flick
                    objectName: "detailList"
                    // The window's own following of the keyboard leaves this
                    // list to the page, which follows only the keyboard.
                    readonly property bool revealsFocusItself: true
                    anchors { left: phoneSlot.right; right: parent.right; top: parent.top; bottom: parent.bottom }
                    contentHeight: listContent.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    Item {
                        id: listContent
                        width: flick.width
                        height: arrangement.twoColumn ? block.height + 18 + 42 : single.implicitHeight

                        // Wide: one centred block of two columns.
                        Row {
                            id: block
                            visible: arrangement.twoColumn
                            x: (parent.width - width) / 2
                            y: 18
                            width: DetailMetrics.blockWidth(parent.width - 36)
                            spacing: 16
                            readonly property real sideWidth: DetailMetrics.sideColumnWidth(width)
                            Column {
                                id: mainColumn
                                width: block.width - block.sideWidth - 16
                                Item {
                                    id: wideSlot
                                    width: parent.width
                                    height: width * 9 / 16
                                }
                                Loader { width: parent.width; active: arrangement.twoColumn; sourceComponent: bannerComponent }
                                Loader { width: parent.width; active: arrangement.twoColumn; sourceComponent: detailState.loaded ? infoComponent : placeholderComponent }
                                Loader { width: parent.width; active: arrangement.twoColumn && detailState.loaded; sourceComponent: likesComponent }
                            }
                            Loader { width: block.sideWidth; active: arrangement.twoColumn; sourceComponent: sideComponent }
                        }

                        // Narrow and phone: one list.
                        Column {
                            id: single
                            visible: !arrangement.twoColumn
                            width: parent.width
                            Item {
                                id: narrowSlot
                                visible: !page.phone
                                width: parent.width
                                height: page.phone ? 0 : DetailMetrics.narrowPlayerHeight(page.width, page.height)
                            }
                            Loader { width: parent.width; active: !arrangement.twoColumn && (detailState.loaded || page.phone); sourceComponent: detailState.loaded ? bannerComponent : null }
                            Loader {
                                width: parent.width
                                active: !arrangement.twoColumn
                                sourceComponent: detailState.loaded ? infoComponent : placeholderComponent
                                property bool compact: page.phone
                            }
                            // Gone once the detail is there, with the height it had.
                            Loader { width: parent.width; active: !arrangement.twoColumn && !detailState.loaded && !page.phone; visible: active; sourceComponent: bannerComponent }
                            Loader { width: parent.width; active: !arrangement.twoColumn && detailState.loaded; sourceComponent: likesComponent }
                            Loader {
                                width: parent.width
                                active: !arrangement.twoColumn && detailState.loaded
                                sourceComponent: sideComponent
                                property real sidePadding: page.phone ? 12 : 16
                                property real topPadding: page.phone ? 12 : 0
                                property real bottomPadding: page.phone ? 12 : 90
                            }
                        }
                    }
                }
            }
        }
    }

    // The one player surface, in whichever slot the arrangement offers.
    Item {
        id: fullscreenHost
        parent: Overlay.overlay
        anchors.fill: parent
        visible: page.fullscreen
        z: -1
    }
    PlayerSurface {
        id: surface
        objectName: "playerSurface"
        visible: detailState.session !== null && arrangement.visible
        parent: page.fullscreen ? fullscreenHost
              : page.phone ? phoneSlot
              : arrangement.twoColumn ? wideSlot : narrowSlot
        anchors.fill: parent
        session: detailState.session
        advance: detailState.advance
        preferences: page.app.preferences
        fullscreen: page.fullscreen
        covered: detailState.advertisements.prerollShown
        openingHeld: detailState.advertisements.prerollSeconds > 0
        overlayClosable: detailState.advertisements.pauseAdShown
        dimmed: detailState.advertisements.pauseAdShown
        onFullscreenRequested: enter => page.setFullscreen(enter)
        onUserPause: detailState.userPause()
        onUserPlay: detailState.advertisements.hidePauseAd()
        canSwitchSource: detailState.canSwitchSource
        onSwitchSourceWanted: page.openSourceSwitch()
        // Escape closes the pause advertisement and leaves the video paused.
        onCloseOverlay: detailState.advertisements.hidePauseAd()
        PlayerAds {
            anchors.fill: parent
            st: detailState
            reservedBottom: surface.reservedBottom
            barBand: surface.barBand
        }
    }

    Component {
        id: bannerComponent
        Item {
            implicitHeight: banner.visible ? banner.implicitHeight + 18 : 0
            AdBannerPair {
                id: banner
                objectName: "detailBanner"
                x: 16
                y: 10
                width: parent.width - 32
                banners: detailState.advertisements.bannerImage.length > 0 ? [{ index: 0, image: detailState.advertisements.bannerImage }] : []
                onBannerClicked: detailState.advertisements.openAd("banner", 0, Window.width, Window.height)
            }
        }
    }
    Component {
        id: infoComponent
        DetailInfoPanel {
            st: detailState
            compact: parent && parent.compact === true
            onReportWanted: page.openReport()
            onSwitchSourceWanted: page.openSourceSwitch()
        }
    }
    Component {
        id: placeholderComponent
        Column {
            objectName: "detailPlaceholder"
            readonly property bool compact: parent && parent.compact === true
            padding: compact ? 12 : 16
            spacing: 7
            Text {
                textFormat: Text.PlainText
                width: parent.width - 2 * parent.padding
                text: page.video.name || ""
                wrapMode: Text.Wrap
                maximumLineCount: parent.compact ? 4 : 6
                elide: Text.ElideRight
                font.pixelSize: 24
                font.bold: true
                font.family: AppTheme.fontFamily
                color: AppTheme.text
            }
            Text {
                textFormat: Text.PlainText
                visible: text.length > 0
                text: detailState.placeholderLine
                font.pixelSize: 14
                font.family: AppTheme.fontFamily
                color: AppTheme.subtleText
            }
        }
    }
    Component {
        id: likesComponent
        RelatedVideos {
            likes: detailState.likes
            portrait: detailState.portraitSource
            adImage: detailState.advertisements.likesAdImage
            onVideoChosen: index => detailState.openRelated(index)
            onAdChosen: detailState.advertisements.openAd("like", 0, Window.width, Window.height)
        }
    }
    Component {
        id: sideComponent
        Column {
            objectName: "sideColumn"
            readonly property real pad: parent && parent.sidePadding !== undefined ? parent.sidePadding : 0
            visible: detailState.advertisements.hasSideColumn
            leftPadding: pad
            rightPadding: pad
            topPadding: parent && parent.topPadding !== undefined ? parent.topPadding : 0
            bottomPadding: parent && parent.bottomPadding !== undefined ? parent.bottomPadding : 0
            spacing: 12
            AdImageCard {
                objectName: "sideAd"
                width: parent.width - 2 * parent.pad
                visible: detailState.advertisements.sideImage.length > 0
                imageSource: detailState.advertisements.sideImage
                onClicked: detailState.advertisements.openAd("side", 0, Window.width, Window.height)
            }
            AdTextList {
                objectName: "textAds"
                width: parent.width - 2 * parent.pad
                lines: detailState.advertisements.textAds
                onLineClicked: index => detailState.advertisements.openAd("text", index, Window.width, Window.height)
            }
        }
    }

    // A failure shows on the player: the list scrolls back up to it when
    // the episode was chosen further down.
    Connections {
        target: detailState.session
        function onFailureChanged() {
            if (detailState.session.noticeVisible && !page.phone && !page.fullscreen)
                page.revealPlayer()
        }
    }
    function revealPlayer() {
        const top = surface.mapToItem(flick.contentItem, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 16)
    }

    // Where the keyboard moves, the list follows: the item it lands on, or
    // the whole player for a place on it, so that the next episode's card
    // never ends under the header. A focus that moves by itself (the
    // player's keys once the picture starts, the next episode's card as it
    // appears) leaves the page where the person scrolled it.
    KeyTurn { id: keyTurn }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            if (keyTurn.active)
                page.revealFocus()
        }
    }
    function revealFocus() {
        const focused = page.Window.activeFocusItem
        let inside = focused
        let onPlayer = false
        while (inside && inside !== flick.contentItem) {
            onPlayer = onPlayer || inside === surface
            inside = inside.parent
        }
        if (!inside || page.fullscreen)
            return
        const item = onPlayer && surface.height <= flick.height - 32 ? surface : focused
        const r = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height)
        const margin = 16
        if (r.y < flick.contentY + margin)
            flick.contentY = Math.max(0, r.y - margin)
        else if (r.y + r.height > flick.contentY + flick.height - margin)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, r.y + r.height - flick.height + margin))
    }

    function openReport() {
        if (detailState.loaded)
            reportDialog.open()
    }
    function openSourceSwitch() {
        if (!detailState.canSwitchSource)
            return
        detailState.findOtherSources()
        sourceSwitchDialog.open()
    }
    SourceSwitchDialog {
        id: sourceSwitchDialog
        model: detailState.sourceSwitch
        onChosen: row => {
            if (detailState.switchSource(row))
                sourceSwitchDialog.close()
        }
        onClosed: if (detailState.sourceSwitch.running) detailState.sourceSwitch.stop()
    }
    ReportDialog {
        id: reportDialog
        choices: detailState.reportChoices
        onSubmitted: choice => detailState.report(choice)
    }

    // A transient message at the bottom.
    Rectangle {
        objectName: "messageBar"
        parent: Overlay.overlay
        visible: detailState.message.length > 0
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(messageText.implicitWidth + 40, parent.width - 32)
        height: messageText.implicitHeight + 24
        radius: 10
        color: AppTheme.dark ? "#E6EDF6" : "#17202B"
        Text {
            id: messageText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.parent.width - 72)
            text: detailState.message
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.family: AppTheme.fontFamily
            color: AppTheme.dark ? "#17202B" : "white"
        }
    }
}
