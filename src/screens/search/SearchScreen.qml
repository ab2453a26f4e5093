import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Chengzhou

// Search results of one keyword on the source selected when the screen
// opened, or on all sources at once, with a search box to search again.
Page {
    id: page
    objectName: "searchScreen"
    required property StreamingApp app
    property string initialKeyword
    readonly property alias state: searchState
    signal back()
    signal openDetail(var video)
    title: "搜索"
    background: Rectangle { color: AppTheme.page }

    SearchScreenState {
        id: searchState
        api: page.app.api
        endpoints: page.app.endpoints
        ads: page.app.ads
        initialKeyword: page.initialKeyword
        onScrollToTopRequested: {
            grid.positionViewAtBeginning()
            groups.positionViewAtBeginning()
        }
        onDetailRequested: video => page.openDetail(video)
    }
    Component.onCompleted: if (searchState.keyword.length === 0) searchBox.focusField()

    header: BackHeader {
        height: 62
        rowSpacing: 6
        onBack: page.back()
        SearchBox {
            id: searchBox
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.preferredHeight: 44
            fieldName: "searchField"
            text: searchState.searchText
            searchEnabled: searchState.allSources || !searchState.loading
            onEdited: text => searchState.searchText = text
            onSubmitted: searchState.submit()
            onCleared: searchState.searchText = ""
        }
        // Past its widest, the box leaves the rest of the bar empty.
        Item { Layout.fillWidth: true; Layout.maximumWidth: Math.max(0, parent.width - 640 - 60) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            spacing: 8
            Icon { name: "search"; size: 20; color: AppTheme.accent }
            Text {
                objectName: "searchHeader"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: searchState.headerText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: AppTheme.text
            }
        }

        Row {
            objectName: "scopeRow"
            Layout.leftMargin: 20
            spacing: 8
            AppChip {
                objectName: "scopeCurrent"
                text: "当前来源"
                selected: !searchState.allSources
                onClicked: searchState.allSources = false
            }
            AppChip {
                objectName: "scopeAll"
                text: "全部来源"
                selected: searchState.allSources
                onClicked: searchState.allSources = true
            }
        }

        ErrorBanner {
            objectName: "searchError"
            visible: !searchState.allSources && searchState.error.length > 0
            text: searchState.error
            actionText: "重试"
            actionName: "searchRetry"
            actionEnabled: !searchState.loading
            onAction: searchState.retry()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ProgressRing {
                objectName: "searchLoading"
                anchors.centerIn: parent
                size: 40
                visible: searchState.allSources ? searchState.allSourcesSearch.running && searchState.allSourcesSearch.count === 0
                                                : searchState.loading
            }
            Text {
                objectName: "searchEmpty"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 420)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: searchState.allSources
                         ? searchState.keyword.length === 0
                           || (!searchState.allSourcesSearch.running && searchState.allSourcesSearch.resultCount === 0
                               && searchState.allSourcesSearch.count === 0)
                         : !searchState.loading && searchState.list.videoCount === 0 && searchState.error.length === 0
                text: searchState.keyword.length > 0 ? "没有找到相关视频，换个关键词试试。" : "输入片名、演员等关键词，按回车搜索。"
                font.family: AppTheme.fontFamily
                color: AppTheme.subtleText
            }
            SourceGroups {
                id: groups
                objectName: "sourceGroups"
                visible: searchState.allSources
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 8
                search: searchState.allSourcesSearch
                onVideoClicked: (group, index) => searchState.openGroupVideo(group, index)
            }
            VideoPosterGrid {
                id: grid
                objectName: "searchGrid"
                visible: !searchState.allSources && !searchState.loading
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 8
                list: searchState.list
                portrait: searchState.portraitSource
                bannerAds: searchState.keyword.length > 0 ? searchState.bannerAds : []
                page: searchState.page
                loading: searchState.loading
                bottomSpace: 24
                onVideoClicked: index => searchState.openVideo(index)
                onAdClicked: index => searchState.openAd("poster", index, page.Window.width, page.Window.height)
                onBannerClicked: index => searchState.openAd("banner", index, page.Window.width, page.Window.height)
                onPageRequested: p => searchState.gotoPage(p)
            }
        }
    }
}
