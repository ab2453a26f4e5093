import QtQuick

// A small label over a poster: a white icon and text on translucent black.
// A long label is cut with an ellipsis at maximumWidth, never past the poster.
Rectangle {
    id: badge
    property string icon
    property string label
    property real maximumWidth: Number.POSITIVE_INFINITY
    width: Math.min(implicitWidth, maximumWidth)
    radius: 7
    color: Qt.rgba(0, 0, 0, 0.76)
    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 8
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Icon { id: glyph; name: badge.icon; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        Text {
            textFormat: Text.PlainText
            text: badge.label
            width: Math.max(0, Math.min(implicitWidth, badge.maximumWidth - 14 - glyph.width - row.spacing))
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 11
            font.weight: 600
            font.family: AppTheme.fontFamily
            lineHeight: 1.0
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
