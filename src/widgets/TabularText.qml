import QtQuick

// One line of text whose digits stand in cells of one width, the widest
// digit's, so that a clock counting never shifts what follows it, whatever
// font the system offers (Qt 6.4 has no font features to ask a font for its
// tabular figures, and not every font draws its digits equally wide).
Row {
    id: root
    property string text
    property color color: AppTheme.text
    property font font: Qt.font({ family: AppTheme.fontFamily, pixelSize: 14 })
    FontMetrics { id: metrics; font: root.font }
    readonly property real digitWidth: {
        let widest = 0
        for (let digit = 0; digit <= 9; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)))
        return widest
    }
    // One cell a character; the cells stay while the length does.
    Repeater {
        model: root.text.length
        Text {
            required property int index
            readonly property string character: root.text.charAt(index)
            textFormat: Text.PlainText
            text: character
            width: character >= "0" && character <= "9" ? root.digitWidth : metrics.advanceWidth(character)
            horizontalAlignment: Text.AlignHCenter
            color: root.color
            font: root.font
        }
    }
}
