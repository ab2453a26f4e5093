import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Chengzhou

// The root screen: title bar with search, navigation, and the destinations.
Page {
    id: home
    objectName: "homeScreen"
    required property StreamingApp app
    required property StreamingApi api
    required property EndpointManager endpoints
    required property AdService ads
    required property PreferencesStore preferences
    required property UrlOpener opener
    required property LocalLibrary library
    property alias state: st
    signal openDetail(var video, int episode)
    signal openSearch(string keyword)

    readonly property bool wide: Metrics.isWide(width)
    background: Rectangle { color: AppTheme.page }

    ContinueWatching {
        id: continueWatching
        library: home.library
        preferences: home.preferences
        sourceId: st.selectedSourceId
    }
    Component {
        id: continueRow
        ContinueRow {
            objectName: "continueRow"
            entries: continueWatching.entries
            onChosen: (video, episode) => st.openLibraryVideo(video, episode)
        }
    }

    HomeScreenState {
        id: st
        api: home.api
        endpoints: home.endpoints
        ads: home.ads
        preferences: home.preferences
        opener: home.opener
        onScrollToTopRequested: grid.positionViewAtBeginning()
    }
    Connections {
        target: st.navigation
        function onDetailRequested(video, episode) { home.openDetail(video, episode) }
        function onSearchRequested(keyword) { searchBox.releaseField(); home.openSearch(keyword) }
    }

    Loader {
        anchors.fill: parent
        active: st.apiMismatch
        z: 10
        sourceComponent: ApiUpgradeScreen {
            preferences: home.preferences
            opener: home.opener
            clientApiVersion: st.clientApiVersion
            serverApiVersion: st.serverApiVersion
            serverVersion: st.serverVersion
            checking: st.loading
            onRetry: st.bootstrap()
        }
    }

    header: ToolBar {
        visible: !st.apiMismatch
        height: 62
        Material.background: AppTheme.page
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 12
            Image {
                source: "qrc:/assets/logo.png"
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                mipmap: true
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: st.logoClicked() }
            }
            Text {
                textFormat: Text.PlainText
                text: "澄舟"
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Black
                color: AppTheme.text
                Layout.leftMargin: 6
            }
            Item { Layout.fillWidth: true }
            SearchBox {
                id: searchBox
                Layout.preferredWidth: st.searchExpanded ? 440 : 190
                Layout.preferredHeight: 44
                Layout.maximumWidth: home.width - 140
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 170; easing.type: Easing.OutCubic } }
                text: st.searchText
                searchEnabled: !st.loading
                onEdited: text => st.searchText = text
                onFieldFocusChanged: focused => st.searchFocusChanged(focused, home.width)
                onSubmitted: st.openSearch()
                onCleared: fieldHadFocus => st.clearSearch(fieldHadFocus)
            }
        }
    }

    // The bottom bar of the narrow layout comes before the body in the
    // item order, so that Tab reaches it right after the title bar, as the
    // rail of the wide layout is.
    Rectangle {
        id: bottomBar
        objectName: "navigationBar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: !home.wide && !st.apiMismatch
        height: visible ? 72 : 0
        color: AppTheme.bar
        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: AppTheme.outline }
        NavigationBar {
            anchors.centerIn: parent
            availableWidth: home.width
            selectedPosition: st.navigation.narrowBarIndex
            attention: st.updateNotice.attention ? Destinations.Settings : -1
            onChosen: position => st.navigation.selectNarrow(position)
        }
    }

    RowLayout {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomBar.top }
        spacing: 0
        visible: !st.apiMismatch

        Rectangle {
            visible: home.wide
            Layout.fillHeight: true
            Layout.preferredWidth: 88
            color: AppTheme.rail
            NavigationRail {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 12
                selected: st.navigation.destination
                attention: st.updateNotice.attention ? Destinations.Settings : -1
                onChosen: destination => st.navigation.selectWide(destination)
            }
        }
        Rectangle { visible: home.wide; Layout.fillHeight: true; Layout.preferredWidth: 1; color: AppTheme.outline }

        StackLayout {
            id: destinations
            Layout.fillWidth: true
            Layout.fillHeight: true
            // One body per destination; search has none and shows home.
            currentIndex: {
                switch (st.navigation.destination) {
                case NavigationState.Categories: return 1
                case NavigationState.Favorites: return 2
                case NavigationState.History: return 3
                case NavigationState.Settings: return 4
                default: return 0
                }
            }

            // ---- home destination ----
            ColumnLayout {
                spacing: 10
                Flickable {
                    id: sourceFlick
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 6
                    Layout.preferredHeight: 42
                    contentWidth: sourceBar.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true
                    Row {
                        id: sourceBar
                        // The bar's width decides, not the row's own.
                        readonly property bool compact: sourceFlick.width < 520
                        spacing: compact ? 6 : 10
                        // The selector grows past its usual width when a
                        // source's name would not fit, as far as the bar
                        // leaves room beside the two buttons.
                        FontMetrics { id: sourceMetrics; font: sourceBox.font }
                        readonly property real longestName: {
                            let widest = 0
                            for (const s of st.sources)
                                widest = Math.max(widest, sourceMetrics.advanceWidth(s.name))
                            return Math.ceil(widest)
                        }
                        Rectangle {
                            objectName: "sourceSelector"
                            readonly property real needed: 12 + swapIcon.size + 4 + sourceBox.leftPadding
                                                            + sourceBox.rightPadding + 8 + sourceBar.longestName + 2
                            width: Math.max(sourceBar.compact ? 176 : 208,
                                            Math.min(needed, sourceFlick.width - 2 * (42 + sourceBar.spacing)))
                            height: 42
                            radius: 21
                            color: AppTheme.surface
                            border.color: AppTheme.outlineStrong
                            Rectangle {
                                anchors.fill: parent
                                radius: parent.radius
                                color: sourceBox.pressed ? AppTheme.pressTint : AppTheme.hoverTint
                                visible: sourceBox.enabled && (sourceBox.hovered || sourceBox.pressed)
                            }
                            FocusRing { shown: sourceBox.visualFocus; radius: parent.radius }
                            Icon { id: swapIcon; name: "swap_horiz"; size: 20; anchors.left: parent.left; anchors.leftMargin: 12; anchors.verticalCenter: parent.verticalCenter }
                            ComboBox {
                                id: sourceBox
                                anchors { left: swapIcon.right; right: parent.right; verticalCenter: parent.verticalCenter; rightMargin: 4 }
                                flat: true
                                enabled: !st.loading
                                model: st.sources
                                textRole: "name"
                                valueRole: "id"
                                currentIndex: st.sourceIndex
                                displayText: currentIndex >= 0 ? currentText : st.sourcePlaceholder
                                font.family: AppTheme.fontFamily
                                hoverEnabled: true
                                background: Item {}
                                // Drawn as the rest of the text, not as the style's field.
                                contentItem: Text {
                                    objectName: "sourceName"
                                    leftPadding: 8
                                    textFormat: Text.PlainText
                                    text: sourceBox.displayText
                                    font: sourceBox.font
                                    color: AppTheme.text
                                    elide: Text.ElideRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                                // Wide enough for the longest name beside its check mark.
                                popup.width: Math.min(home.width - 40,
                                                      Math.max(sourceBox.width, sourceBar.longestName + 28 + 34
                                                                                + popup.leftPadding + popup.rightPadding))
                                popup.background: Rectangle {
                                    objectName: "sourceMenuBackground"
                                    radius: 12
                                    color: AppTheme.dialog
                                    border.color: AppTheme.dark ? AppTheme.outline : AppTheme.outlineStrong
                                }
                                // A source's name is the API list's word: shown as text, never as markup.
                                delegate: ItemDelegate {
                                    id: choice
                                    required property var modelData
                                    required property int index
                                    readonly property bool current: sourceBox.currentIndex === index
                                    objectName: "sourceChoice-" + index
                                    width: ListView.view ? ListView.view.width : implicitWidth
                                    highlighted: sourceBox.highlightedIndex === index
                                    contentItem: Row {
                                        spacing: 10
                                        Icon {
                                            name: "check"
                                            size: 18
                                            color: AppTheme.accentText
                                            opacity: choice.current ? 1 : 0
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text {
                                            objectName: "menuItemText"
                                            textFormat: Text.PlainText
                                            text: choice.modelData.name
                                            font: sourceBox.font
                                            color: choice.current ? AppTheme.accentText : AppTheme.text
                                            elide: Text.ElideRight
                                            width: choice.availableWidth - 28
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                    background: Rectangle {
                                        radius: 8
                                        color: choice.down ? AppTheme.pressTint : choice.highlighted ? AppTheme.hoverTint : "transparent"
                                    }
                                }
                                onActivated: index => st.changeSource(st.sources[index].id)
                            }
                        }
                        PillButton { iconName: "refresh"; tip: "刷新"; enabled: !st.loading; onClicked: st.bootstrap() }
                        PillButton { objectName: "nodeButton"; iconName: "hub"; tip: "节点"; enabled: !st.loading; onClicked: { nodeDialog.active = true; nodeDialog.item.openFor() } }
                    }
                }
                RowLayout {
                    visible: st.categoryName.length > 0
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Icon { name: "category"; size: 20; color: AppTheme.accent }
                    Text {
                        textFormat: Text.PlainText
                        text: "分类：" + st.categoryName
                        font.bold: true
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        color: AppTheme.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    AppButton { text: "返回首页"; kind: "text"; iconName: "home"; enabled: !st.loading; onClicked: st.backToIndex() }
                }
                ErrorBanner {
                    visible: st.error.length > 0
                    iconName: "cloud_off"
                    text: "服务暂不可用。请刷新；持续失败请到 设置 → 恢复服务。"
                    actionText: "刷新"
                    actionName: "bannerRefresh"
                    onAction: st.bootstrap()
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ProgressRing { objectName: "homeLoading"; anchors.centerIn: parent; size: 40; visible: st.loading }
                    // Nothing to show and nothing coming: say why and offer the retry.
                    Column {
                        objectName: "homeEmpty"
                        // Above the grid, whose view would otherwise take the
                        // presses meant for "重试".
                        z: 1
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 40, 420)
                        spacing: 12
                        visible: !st.loading && st.list.videoCount === 0
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: st.error.length > 0 ? "cloud_off" : "movie"
                            size: 48
                            color: AppTheme.subtleText
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: st.error.length > 0 ? "暂时无法连接到服务" : "这里还没有内容"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 18
                            font.bold: true
                            color: AppTheme.text
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: st.error.length > 0 ? "请检查网络后重试；持续失败请到 设置 → 恢复服务。" : "当前数据源没有可显示的视频，可以换一个数据源或稍后再试。"
                            font.family: AppTheme.fontFamily
                            color: AppTheme.subtleText
                        }
                        AppButton {
                            objectName: "homeRetry"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "重试"
                            iconName: "refresh"
                            onClicked: st.bootstrap()
                        }
                    }
                    VideoPosterGrid {
                        id: grid
                        objectName: "homeGrid"
                        visible: !st.loading
                        anchors.fill: parent
                        anchors.leftMargin: 20
                        anchors.rightMargin: 8
                        list: st.list
                        portrait: st.portraitSource
                        bannerAds: st.bannerAds
                        // Above the catalogue's index, not above a category.
                        heading: st.categoryName.length === 0 && continueWatching.entries.length > 0 ? continueRow : null
                        paginationShown: st.categoryName.length > 0 && st.list.pageCount > 1
                        loading: st.loading
                        onVideoClicked: index => st.openVideo(index)
                        onAdClicked: index => st.openAd("poster", index, home.Window.width, home.Window.height)
                        onBannerClicked: index => st.openAd("banner", index, home.Window.width, home.Window.height)
                        onPageRequested: p => st.gotoPage(p)
                    }
                }
            }

            // ---- categories destination ----
            LazyPane {
                place: 1
                current: destinations.currentIndex
                sourceComponent: Flickable {
                    contentHeight: categoriesColumn.implicitHeight + 40
                    clip: true
                    ScrollBar.vertical: ScrollBar {}
                    Column {
                        id: categoriesColumn
                        x: 20; y: 20
                        width: parent.width - 40
                        spacing: 10
                        Row {
                            spacing: 10
                            Icon { name: "grid_view"; size: 28; color: AppTheme.accent }
                            Text { textFormat: Text.PlainText; text: "全部分类"; font.pixelSize: 26; font.weight: Font.Black; font.family: AppTheme.fontFamily; color: AppTheme.text }
                        }
                        Text { textFormat: Text.PlainText; text: "探索当前服务提供的分类"; color: AppTheme.subtleText; font.family: AppTheme.fontFamily }
                        Flow {
                            width: parent.width
                            spacing: 9
                            Repeater {
                                model: st.categoryList
                                delegate: AppChip {
                                    required property string modelData
                                    objectName: "category-" + modelData
                                    text: modelData
                                    iconName: "play_circle"
                                    onClicked: st.openCategory(modelData)
                                }
                            }
                        }
                    }
                }
            }

            LazyPane {
                place: 2
                current: destinations.currentIndex
                sourceComponent: LibraryPane {
                    library: home.library
                    history: false
                    tabs: !home.wide
                    sourceId: st.selectedSourceId
                    generation: st.libraryGeneration
                    onOpen: (video, episode) => st.openLibraryVideo(video, episode)
                    onTabChosen: history => st.navigation.selectWide(history ? Destinations.History : Destinations.Favorites)
                }
            }
            LazyPane {
                place: 3
                current: destinations.currentIndex
                sourceComponent: LibraryPane {
                    library: home.library
                    history: true
                    tabs: !home.wide
                    sourceId: st.selectedSourceId
                    generation: st.libraryGeneration
                    onOpen: (video, episode) => st.openLibraryVideo(video, episode)
                    onTabChosen: history => st.navigation.selectWide(history ? Destinations.History : Destinations.Favorites)
                }
            }
            LazyPane {
                place: 4
                current: destinations.currentIndex
                sourceComponent: SettingsPane {
                    objectName: "settingsPane"
                    state: st.settings
                    catalogueLoading: st.loading
                    app: home.app
                }
            }
        }
    }

    // Dialogs are built when they are first wanted.
    Loader {
        id: nodeDialog
        active: false
        sourceComponent: NodeDialog { state: st.settings; catalogueLoading: st.loading }
    }

    Loader {
        active: st.updateNotice.requiredVisible
        sourceComponent: RequiredUpdateDialog {
            visible: true
            text: st.updateNotice.requiredText
            actionLabel: st.updateNotice.requiredActionLabel
            opensPage: st.updateNotice.requiredAction === UpdateNotice.OpenDownloadPage
            onAccepted: st.updateNotice.closeRequired()
        }
    }
}
