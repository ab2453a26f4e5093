import QtQuick
import Chengzhou

// The detail screen's advertisements on the player: the pre-roll, which
// takes the video's place and cannot be closed, and the pause picture on
// the dimmed picture, which leaves the bar below it free to use.
Item {
    id: root
    required property DetailScreenState st
    // The bands at the bottom that the player's bar with its resume button,
    // and the bar alone, take.
    property real reservedBottom: 0
    property real barBand: 0
    readonly property DetailAds ads: st.advertisements

    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: root.ads.prerollShown
        AdPlayerOverlay {
            objectName: "prerollOverlay"
            anchors.fill: parent
            imageSource: root.ads.prerollShown ? root.ads.prerollImage : ""
            badgeText: root.ads.prerollText
            onClicked: root.ads.openAd("preroll", 0, Window.width, Window.height)
            onImageError: root.ads.finishPreRoll()
        }
    }

    // The picture itself is dimmed by the player, under its bar; here the
    // advertisement sits in the middle of the picture above the bar, and a
    // tap beside it (above the resume button) closes it and plays on.
    Item {
        objectName: "pauseAdLayer"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }
        anchors.bottomMargin: root.barBand
        visible: root.ads.pauseAdShown
        MouseArea {
            anchors.fill: parent
            anchors.bottomMargin: Math.max(0, root.reservedBottom - root.barBand)
            onClicked: root.st.closePauseAd()
        }
        AdPlayerOverlay {
            objectName: "pauseOverlay"
            anchors.fill: parent
            imageSource: root.ads.pauseAdShown ? root.ads.prerollImage : ""
            closable: true
            onClicked: root.ads.openAd("pause", 0, Window.width, Window.height)
            onClosed: root.st.closePauseAd()
            onImageError: root.st.closePauseAd()
        }
    }
}
