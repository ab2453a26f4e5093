import QtQuick
import QtQuick.Controls
import Chengzhou

// The poster grid of a paged video list, as the home, search and filtered
// list screens show it: an optional heading and the banner pair above, video
// cards with the poster advertisements mixed in (none in the portrait grid),
// and the pagination bar below.
PosterGrid {
    id: grid
    required property PagedVideoList list
    property bool portrait: false
    property var bannerAds: []
    property bool paginationShown: list.pageCount > 1
    property int page: list.page
    property bool loading: false
    // The filtered list's plainer cards: a narrower text band, no shading,
    // no hand pointer, the type in the normal body size.
    property bool plainCards: false
    // Drawn above the banners, scrolling with the grid.
    property Component heading: null
    property real bottomSpace: 70
    signal videoClicked(int index)
    signal adClicked(int index)
    signal bannerClicked(int index)
    signal pageRequested(int page)

    clip: true
    cacheBuffer: 900
    readonly property real avail: width - 12
    readonly property int columns: portrait ? Metrics.portraitColumns(avail) : Metrics.adaptiveColumns(avail)
    readonly property real cell: Metrics.cellWidth(avail, columns)
    onColumnsChanged: list.grid.columns = columns
    // Posters on screen: a click on one may come next.
    readonly property bool postersShown: visible && !loading && list.videoCount > 0
    onPostersShownChanged: if (postersShown) PlayerLibrary.postersShown()
    Component.onCompleted: list.grid.columns = columns
    cellWidth: cell + 12
    cellHeight: (portrait ? 350 : Metrics.adaptiveCellHeight(cell, plainCards ? 64 : 68)) + 12
    model: list.grid
    ScrollBar.vertical: ScrollBar {}
    header: Column {
        width: grid.avail
        onHeightChanged: grid.headerResized()
        Loader {
            width: parent.width
            // A Loader keeps the height of the item it dropped: a heading
            // that went would leave its band behind.
            height: item && item.visible ? item.implicitHeight : 0
            active: grid.heading !== null
            sourceComponent: grid.heading
        }
        Item {
            width: parent.width
            height: pair.visible ? pair.implicitHeight + 14 : 0
            AdBannerPair {
                id: pair
                width: parent.width
                visible: grid.list.videoCount > 0 && grid.bannerAds.length > 0
                banners: grid.bannerAds
                onBannerClicked: index => grid.bannerClicked(index)
            }
        }
    }
    delegate: FocusScope {
        id: cellItem
        focus: GridView.isCurrentItem
        required property string kind
        required property string name
        required property string image
        required property string videoType
        required property int pid
        required property string duration
        required property string adImage
        required property int itemIndex
        width: grid.cell
        height: grid.cellHeight - 12
        VideoCard {
            anchors.fill: parent
            focus: cellItem.kind === "video"
            visible: cellItem.kind === "video"
            name: cellItem.name
            image: cellItem.kind === "video" ? cellItem.image : ""
            videoType: cellItem.videoType
            pid: cellItem.pid
            duration: cellItem.duration
            textBand: grid.plainCards ? 64 : 68
            shaded: !grid.plainCards
            handPointer: !grid.plainCards
            bodyType: grid.plainCards
            onClicked: grid.videoClicked(cellItem.itemIndex)
        }
        AdPosterGridCard {
            anchors.fill: parent
            focus: cellItem.kind === "ad"
            visible: cellItem.kind === "ad" && imageSource.length > 0
            imageSource: cellItem.kind === "ad" ? cellItem.adImage : ""
            onClicked: grid.adClicked(cellItem.itemIndex)
        }
    }
    footer: Column {
        width: grid.avail
        topPadding: 8
        StreamingPagination {
            width: parent.width
            visible: grid.paginationShown
            page: grid.page
            pageCount: grid.list.pageCount
            total: grid.list.total
            loading: grid.loading
            onPageRequested: p => grid.pageRequested(p)
        }
        Item { width: 1; height: grid.bottomSpace }
    }
}
