import QtQuick

// A Material icon by its ligature name ("home", "search", ...).
Text {
    textFormat: Text.PlainText
    property string name
    property real size: 24
    text: name
    font.family: AppTheme.iconFamily
    font.pixelSize: size
    color: AppTheme.text
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
