import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

ApplicationWindow {
    id: window
    required property StreamingApp app
    width: Math.min(1280, Screen.desktopAvailableWidth)
    height: Math.min(800, Screen.desktopAvailableHeight)
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    title: "澄舟"
    font.family: AppTheme.fontFamily

    readonly property bool dark: app.themeMode === StreamingApp.Dark
        || (app.themeMode === StreamingApp.System && app.systemDark)
    Material.theme: dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.accent
    Material.primary: AppTheme.accent
    color: AppTheme.page
    Binding { target: AppTheme; property: "dark"; value: window.dark }
    // The keyboard works from the start: the first Tab needs no click. The
    // window starts in its theme; later changes fade.
    Component.onCompleted: {
        requestActivate()
        Qt.callLater(fadeThemeChanges)
    }
    function fadeThemeChanges() { AppTheme.transitionMs = 200 }
    // Whatever takes the keyboard is scrolled into view by every scrolling
    // container around it, a settings tile below the fold as a row of a
    // long panel. Once it has settled where it moves to.
    onActiveFocusItemChanged: Qt.callLater(revealFocus)
    function revealFocus() {
        const item = activeFocusItem
        if (!item || item.height <= 0)
            return
        const margin = 12
        for (let view = item.parent; view; view = view.parent) {
            // A Flickable, by what only it has.
            if (view.contentY === undefined || view.contentItem === undefined || view.flickableDirection === undefined)
                continue
            if (view.contentHeight <= view.height || view.revealsFocusItself === true)
                continue
            const top = item.mapToItem(view.contentItem, 0, 0).y
            const bottom = top + item.height
            let y = view.contentY
            if (top < y)
                y = top - margin
            else if (bottom > y + view.height)
                y = Math.min(top - margin, bottom + margin - view.height)
            y = Math.max(view.originY, Math.min(y, view.originY + view.contentHeight - view.height))
            if (y !== view.contentY)
                view.contentY = y
        }
    }
    Behavior on color { ColorAnimation { duration: 200 } }

    // Every pushed page goes back the same ways: Escape, Alt+Left, the
    // keyboard's and the mouse's back buttons. A page says how it leaves
    // through its back() signal. An open panel takes Escape first.
    function goBack() {
        if (detailPending) {
            cancelPendingDetail()
            return
        }
        if (stack.depth <= 1)
            return
        // A page still moving in or out goes back as soon as it has arrived:
        // a back pressed meanwhile is never lost.
        if (stack.busy) {
            backWhenSettled = true
            return
        }
        backWhenSettled = false
        const page = stack.currentItem
        if (page.leave)
            page.leave()
        else
            page.back()
    }
    Shortcut {
        sequences: ["Escape", "Alt+Left", "Back"]
        enabled: stack.depth > 1 || window.detailPending
        onActivated: window.goBack()
    }

    property bool backWhenSettled: false
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        onBusyChanged: if (!busy && window.backWhenSettled) Qt.callLater(window.goBack)

        initialItem: HomeScreen {
            id: homeScreen
            app: window.app
            api: window.app.api
            endpoints: window.app.endpoints
            ads: window.app.ads
            preferences: window.app.preferences
            opener: window.app.opener
            library: window.app.library
            onOpenDetail: (video, episode) => window.pushDetail({ video: video, initialEpisode: episode })
            onOpenSearch: keyword => stack.push(searchPage, { initialKeyword: keyword })
        }
    }
    // Above the pages, which take every mouse button they are pressed with;
    // lets all but the back button through.
    Item {
        anchors.fill: parent
        z: 1
        TapHandler {
            acceptedButtons: Qt.BackButton
            onTapped: window.goBack()
        }
    }
    Connections {
        target: homeScreen.state.navigation
        function onPopToRootRequested() { stack.pop(null) }
    }
    // An address no browser took is on the clipboard: say so, for a while.
    Connections {
        target: window.app.opener
        function onNotOpened(address) { window.showMessage("无法打开浏览器，地址已复制到剪贴板：" + address) }
    }
    // Whatever could not be kept says so where it was asked; the window
    // says once why.
    Connections {
        target: window.app.preferences
        function onSaveFailed(diskFull) { window.showMessage(diskFull ? "磁盘空间不足，设置未能保存" : "设置未能保存") }
    }
    function showMessage(text) {
        windowMessage.text = text
        windowMessageTimer.restart()
    }
    Timer { id: windowMessageTimer; interval: 6000; onTriggered: windowMessage.text = "" }
    Rectangle {
        objectName: "openerMessage"
        parent: Overlay.overlay
        visible: windowMessage.text.length > 0
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(windowMessage.implicitWidth + 40, parent.width - 32)
        height: windowMessage.implicitHeight + 24
        radius: 10
        color: AppTheme.dark ? "#E6EDF6" : "#17202B"
        Text {
            id: windowMessage
            objectName: "openerMessageText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.parent.width - 72)
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 14
            font.family: AppTheme.fontFamily
            color: AppTheme.dark ? "#17202B" : "white"
        }
    }

    Component {
        id: detailPage
        DetailScreen {
            id: detail
            app: window.app
            onBack: window.closeDetail()
            onRelatedRequested: (video, returnFilter) => stack.replace(detailPage, {
                video: video, initialEpisode: 0, returnFilterToCaller: returnFilter
            })
            onFilterScreenRequested: (kind, value) => stack.replace(filteredPage, { filterKind: kind, filterValue: value })
            // Another source's copy takes this page's place: Back leads where
            // this one led, the filter goes back to whoever asked, and a
            // pre-roll sat through here is not shown again.
            onSourceSwitchRequested: (video, episode, position) => stack.replace(detailPage, {
                video: video, initialEpisode: episode, initialPosition: position,
                returnFilterToCaller: detail.returnFilterToCaller, prerollSeen: detail.state.prerollSeen
            })
            // A filter picked on a detail screen opened from a filtered list
            // goes back to that list, which switches to it.
            onFilterReturned: (kind, value) => {
                window.closeDetail()
                if (stack.currentItem.objectName === "filteredScreen")
                    stack.currentItem.state.applyFilterRequest(kind, value)
            }
            onNavigateRequested: destination => {
                stack.pop(null)
                homeScreen.state.detailClosed()
                homeScreen.state.navigation.globalNavigate(destination)
            }
        }
    }
    // The player's core starts on its worker while the page is being built.
    // The page is built a slice at a time between frames, and goes on the
    // stack once whole: a click never holds the window for all of it. One
    // page is built at a time; a newer click's page is built next, and the
    // one it replaces is dropped once built, as is one Back cancelled.
    property var buildingDetail: null
    property bool detailCancelled: false
    property var nextDetail: null
    // A page on its way that Back would still cancel.
    readonly property bool detailPending: buildingDetail !== null && !detailCancelled
    Item { id: pageNursery; visible: false }
    function pushDetail(properties) {
        window.app.players.warmUp()
        if (buildingDetail) {
            nextDetail = properties
            detailCancelled = false
        } else {
            buildDetail(properties)
        }
    }
    function buildDetail(properties) {
        properties.destroyWhenRemoved = true
        // Built at the size it will have, so that nothing is laid out again
        // when it goes on the stack; it then follows the stack's size.
        properties.width = stack.width
        properties.height = stack.height
        const incubator = detailPage.incubateObject(pageNursery, properties, Qt.Asynchronous)
        buildingDetail = incubator
        const arrive = () => {
            if (incubator.status === Component.Loading || incubator.status === Component.Null)
                return
            buildingDetail = null
            const page = incubator.status === Component.Ready ? incubator.object : null
            const next = nextDetail
            nextDetail = null
            if (!page || detailCancelled || next) {
                detailCancelled = false
                if (page)
                    page.destroy()
                if (next)
                    buildDetail(next)
                return
            }
            page.width = Qt.binding(() => stack.width)
            page.height = Qt.binding(() => stack.height)
            stack.push(page)
        }
        if (incubator.status === Component.Loading)
            incubator.onStatusChanged = arrive
        else
            arrive()
    }
    // What is still being built is dropped once built.
    function cancelPendingDetail() {
        if (buildingDetail)
            detailCancelled = true
        nextDetail = null
    }
    function closeDetail() {
        stack.pop()
        homeScreen.state.detailClosed()
    }
    Component {
        id: searchPage
        SearchScreen {
            app: window.app
            onBack: stack.pop()
            onOpenDetail: video => window.pushDetail({ video: video, initialEpisode: 0 })
        }
    }
    Component {
        id: filteredPage
        FilteredListScreen {
            app: window.app
            onBack: stack.pop()
            onOpenDetail: video => window.pushDetail({ video: video, initialEpisode: 0, returnFilterToCaller: true })
        }
    }
}
