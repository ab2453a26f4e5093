pragma Singleton
import QtQuick

// Colours of the two themes; Main sets `dark`.
QtObject {
    property bool dark: false

    readonly property color accent: "#168CFF"
    // The accent as text on the page or a dialog: the plain accent is too
    // light on white for text (3.4:1); both read at least 4.5:1.
    readonly property color accentText: dark ? "#168CFF" : "#0A6ED1"
    readonly property color secondary: dark ? "#3AB5FF" : "#168CFF"
    readonly property color page: dark ? "#07111F" : "#FFFFFF"
    readonly property color surface: dark ? "#0D1A2B" : "#FFFFFF"
    readonly property color surfaceHigh: dark ? "#122238" : "#F8FAFC"
    readonly property color outline: dark ? "#253B58" : Qt.rgba(0.376, 0.490, 0.545, 0.18)
    // Borders of chips and outlined buttons, which must read as controls.
    readonly property color outlineStrong: dark ? "#2F4A6E" : Qt.rgba(0.376, 0.490, 0.545, 0.45)
    // Behind a modal panel: darker than the page in both themes.
    readonly property color scrim: dark ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.32)
    // Hover and press tints of rows, tiles and pills.
    readonly property color hoverTint: dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0.086, 0.549, 1, 0.07)
    readonly property color pressTint: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0.086, 0.549, 1, 0.14)
    readonly property color dialog: dark ? "#122238" : "#FFFFFF"
    readonly property color inputBorder: dark ? "#253B58" : Qt.rgba(0.376, 0.490, 0.545, 0.22)
    readonly property color rail: dark ? "#081524" : "#FFFFFF"
    readonly property color bar: dark ? "#F20A1625" : "#FFFFFF"
    readonly property color indicator: dark ? "#33168CFF" : "#1A168CFF"
    readonly property color text: dark ? "#E6EDF6" : "#17202B"
    readonly property color subtleText: dark ? "#9FB0C6" : "#5B6878"
    readonly property color error: dark ? "#FF8A80" : "#D32F2F"
    readonly property color chip: dark ? "#0D1A2B" : "#F1F4F8"
    readonly property color chipSelected: dark ? "#33168CFF" : "#24168CFF"
    readonly property string fontFamily: "Noto Sans CJK SC"
    readonly property string iconFamily: "Material Icons"
}
