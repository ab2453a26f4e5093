import QtQuick
import Chengzhou

// "猜你喜欢": the related videos in a grid, with the poster advertisement in
// its cell; a card opens that video in place of this screen. An advertisement
// whose picture is gone or cannot be decoded gives up its cell: the videos
// after it close up, leaving no hole.
Column {
    id: root
    // The cells: videos (with their index in the list) and the advertisement.
    required property var likes
    required property bool portrait
    // The advertisement's picture.
    property string adImage
    signal videoChosen(int index)
    signal adChosen()
    property color backdrop: AppTheme.page
    visible: likes.length > 0
    leftPadding: 16
    rightPadding: 16
    topPadding: 22
    bottomPadding: 24
    spacing: 10
    readonly property real innerWidth: width - 32
    readonly property size cell: DetailMetrics.likesCell(innerWidth, portrait)

    Text {
        objectName: "likesHeading"
        textFormat: Text.PlainText
        text: "猜你喜欢"
        font.pixelSize: 18
        font.bold: true
        font.family: AppTheme.fontFamily
        color: AppTheme.text
    }
    Grid {
        objectName: "likesGrid"
        columns: DetailMetrics.likesColumns(root.innerWidth, root.portrait)
        spacing: 10
        Repeater {
            model: root.likes
            delegate: Loader {
                id: cellLoader
                required property var modelData
                width: root.cell.width
                height: root.cell.height
                visible: !modelData.ad || (item !== null && item.hasPicture)
                sourceComponent: modelData.ad ? adCell : videoCell
                Component {
                    id: adCell
                    AdPosterGridCard {
                        objectName: "likesAd"
                        imageSource: root.adImage
                        backdrop: root.backdrop
                        activeFocusOnTab: true
                        onClicked: root.adChosen()
                    }
                }
                Component {
                    id: videoCell
                    VideoCard {
                        objectName: "likeCard"
                        name: cellLoader.modelData.name
                        image: cellLoader.modelData.image
                        videoType: cellLoader.modelData.type
                        pid: cellLoader.modelData.pid
                        duration: cellLoader.modelData.duration
                        textBand: 60
                        shaded: false
                        handPointer: false
                        boldName: false
                        badgeMargin: 6
                        backdrop: root.backdrop
                        activeFocusOnTab: true
                        onClicked: root.videoChosen(cellLoader.modelData.index)
                    }
                }
            }
        }
    }
}
