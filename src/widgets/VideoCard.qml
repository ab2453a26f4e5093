import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Chengzhou

// One video in a poster grid. The filtered list and the related videos use
// plainer variants: no shading, no hand pointer, a narrower text band, the
// type in the normal body size; the related videos also a name in the normal
// weight and badges closer in.
Rectangle {
    id: card
    property string name
    property string image
    property string videoType
    property int pid: 0
    property string duration
    property real textBand: 68
    property bool shaded: true
    property bool handPointer: true
    property bool boldName: true
    // The type line in the normal body size instead of the small one.
    property bool bodyType: false
    property real badgeMargin: 7
    // What the card sits on; its rounded corners are cut out in this colour.
    property color backdrop: AppTheme.page
    signal clicked()

    radius: 16
    color: AppTheme.surface
    clip: true
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    Keys.onSpacePressed: card.clicked()

    Item {
        id: poster
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: parent.height - card.textBand
        PosterImage { anchors.fill: parent; imageUrl: card.image }
        Rectangle {
            objectName: "posterShade"
            visible: card.shaded
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 51 / 255) }
            }
        }
        PosterBadge {
            objectName: "pidBadge"
            visible: card.pid > 0
            icon: "cloud"
            label: "云播" + card.pid
            maximumWidth: parent.width - 2 * card.badgeMargin
            anchors { left: parent.left; top: parent.top; margins: card.badgeMargin }
        }
        PosterBadge {
            objectName: "durationBadge"
            visible: card.duration.trim().length > 0
            icon: "schedule"
            label: card.duration.trim()
            maximumWidth: parent.width - 2 * card.badgeMargin
            anchors { right: parent.right; bottom: parent.bottom; margins: card.badgeMargin }
        }
    }
    Column {
        anchors { left: parent.left; right: parent.right; top: poster.bottom; margins: 10; topMargin: 8 }
        spacing: 3
        Text {
            objectName: "cardName"
            textFormat: Text.PlainText
            width: parent.width
            text: card.name
            font.bold: card.boldName
            font.pixelSize: 15
            font.family: AppTheme.fontFamily
            color: AppTheme.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "cardType"
            textFormat: Text.PlainText
            width: parent.width
            text: card.videoType
            font.pixelSize: card.bodyType ? 14 : 12
            font.family: AppTheme.fontFamily
            color: AppTheme.subtleText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    RoundedMask { anchors.fill: parent; radius: card.radius; backdrop: card.backdrop }
    Rectangle {
        objectName: "cardOutline"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 1
        border.color: pointer.containsMouse ? AppTheme.accent : AppTheme.outline
        antialiasing: true
    }
    FocusRing { shown: card.activeFocus; radius: card.radius }
    onActiveFocusChanged: if (activeFocus) PlayerLibrary.posterFocused()
    MouseArea {
        id: pointer
        anchors.fill: parent
        cursorShape: card.handPointer ? Qt.PointingHandCursor : Qt.ArrowCursor
        hoverEnabled: true
        // The pointer moving over a poster: a playback may be near.
        onPositionChanged: mouse => PlayerLibrary.pointerAt(pointer.mapToGlobal(mouse.x, mouse.y))
        onClicked: card.clicked()
    }
}
