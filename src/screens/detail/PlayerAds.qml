import QtQuick
import Chengzhou

// The detail screen's advertisements on the player: the pre-roll, which
// takes the video's place and cannot be closed, and the pause picture on
// its dimmed layer, which leaves the bar below it free to use.
Item {
    id: root
    required property DetailScreenState st
    // The band at the bottom that the player's bar takes.
    property real reservedBottom: 0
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

    Rectangle {
        objectName: "pauseAdLayer"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }
        anchors.bottomMargin: root.reservedBottom
        visible: root.ads.pauseAdShown
        color: Qt.rgba(0, 0, 0, 0.48)
        MouseArea { anchors.fill: parent; onClicked: root.st.closePauseAd() }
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
