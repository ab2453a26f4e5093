pragma Singleton
import QtQuick

// Colours of the two themes; Main sets `dark`.
QtObject {
    property bool dark: false

    readonly property color accent: "#168CFF"
    readonly property color secondary: dark ? "#3AB5FF" : "#168CFF"
    readonly property color page: dark ? "#07111F" : "#FFFFFF"
    readonly property color surface: dark ? "#0D1A2B" : "#FFFFFF"
    readonly property color surfaceHigh: dark ? "#122238" : "#F8FAFC"
    readonly property color outline: dark ? "#253B58" : Qt.rgba(0.376, 0.490, 0.545, 0.18)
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
