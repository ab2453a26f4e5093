import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Chengzhou

// The videos that share one area, class or year, page by page. A filter
// picked on a detail screen opened from here switches this list to it.
Page {
    id: page
    objectName: "filteredScreen"
    required property StreamingApp app
    required property string filterKind
    required property string filterValue
    readonly property alias state: filteredState
    signal back()
    signal openDetail(var video)
    title: filteredState.title
    background: Rectangle { color: AppTheme.page }

    FilteredListState {
        id: filteredState
        api: page.app.api
        endpoints: page.app.endpoints
        ads: page.app.ads
        filterKind: page.filterKind
        filterValue: page.filterValue
        onScrollToTopRequested: grid.positionViewAtBeginning()
        onDetailRequested: video => page.openDetail(video)
    }

    header: BackHeader {
        title: filteredState.title
        titleName: "filteredTitle"
        onBack: page.back()
    }

    readonly property PagedVideoList list: filteredState.list

    ProgressRing {
        objectName: "filteredLoading"
        anchors.centerIn: parent
        size: 40
        visible: page.list.loading && page.list.videoCount === 0
    }
    Text {
        objectName: "filteredFailure"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: !page.list.loading && page.list.error.length > 0 && page.list.videoCount === 0
        text: page.list.error
        font.family: AppTheme.fontFamily
        color: AppTheme.text
    }
    VideoPosterGrid {
        id: grid
        objectName: "filteredGrid"
        visible: page.list.videoCount > 0 || (!page.list.loading && page.list.error.length === 0)
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 8
        list: page.list
        portrait: filteredState.portraitSource
        bannerAds: filteredState.bannerAds
        loading: page.list.loading
        plainCards: true
        bottomSpace: 32
        heading: Component {
            Item {
                implicitHeight: headingRow.implicitHeight + 24 + (empty.visible ? empty.height : 0)
                RowLayout {
                    id: headingRow
                    anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 14 }
                    Text {
                        objectName: "filteredHeading"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: filteredState.heading
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 22
                        font.weight: Font.Black
                        color: AppTheme.text
                    }
                    Text {
                        objectName: "filteredTotal"
                        textFormat: Text.PlainText
                        text: page.list.total + " 条"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.subtleText
                    }
                }
                Text {
                    id: empty
                    objectName: "filteredEmpty"
                    textFormat: Text.PlainText
                    visible: page.list.videoCount === 0
                    anchors { top: headingRow.bottom; horizontalCenter: parent.horizontalCenter }
                    height: Math.max(120, grid.height - headingRow.implicitHeight - 80)
                    verticalAlignment: Text.AlignVCenter
                    text: "暂无内容"
                    font.family: AppTheme.fontFamily
                    color: AppTheme.subtleText
                }
            }
        }
        onVideoClicked: index => filteredState.openVideo(index)
        onAdClicked: index => filteredState.openAd("poster", index, page.Window.width, page.Window.height)
        onBannerClicked: index => filteredState.openAd("banner", index, page.Window.width, page.Window.height)
        onPageRequested: p => filteredState.load(p)
    }
}
