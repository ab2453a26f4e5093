pragma Singleton
import QtQuick

// Colours of the two themes; Main sets `dark`.
QtObject {
    id: theme
    property bool dark: false
    // A change of theme fades every colour over this many milliseconds; the
    // window sets it once it is up, so that it starts in its theme and views
    // on their own change at once.
    property int transitionMs: 0
    // 0 is the light theme, 1 the dark one, and between them a change on its way.
    property real shade: 0
    readonly property bool changing: shade !== (dark ? 1 : 0)
    property NumberAnimation _fade: NumberAnimation { target: theme; property: "shade"; duration: theme.transitionMs }
    onDarkChanged: {
        _fade.stop()
        if (transitionMs <= 0) {
            shade = dark ? 1 : 0
            return
        }
        _fade.from = shade
        _fade.to = dark ? 1 : 0
        _fade.start()
    }
    function mix(light, dark) {
        if (shade <= 0)
            return light
        if (shade >= 1)
            return dark
        const a = typeof light === "string" ? Qt.color(light) : light
        const b = typeof dark === "string" ? Qt.color(dark) : dark
        const t = shade
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }

    readonly property color accent: "#168CFF"
    // The accent as text on the page or a dialog: the plain accent is too
    // light on white for text (3.4:1); both read at least 4.5:1.
    readonly property color accentText: mix("#0A6ED1", "#168CFF")
    readonly property color secondary: mix("#168CFF", "#3AB5FF")
    readonly property color page: mix("#FFFFFF", "#07111F")
    readonly property color surface: mix("#FFFFFF", "#0D1A2B")
    readonly property color surfaceHigh: mix("#F8FAFC", "#122238")
    readonly property color outline: mix(Qt.rgba(0.376, 0.490, 0.545, 0.18), "#253B58")
    // Borders of chips and outlined buttons, which must read as controls.
    readonly property color outlineStrong: mix(Qt.rgba(0.376, 0.490, 0.545, 0.45), "#2F4A6E")
    // Behind a modal panel: darker than the page in both themes.
    readonly property color scrim: mix(Qt.rgba(0, 0, 0, 0.32), Qt.rgba(0, 0, 0, 0.6))
    // Hover and press tints of rows, tiles and pills.
    readonly property color hoverTint: mix(Qt.rgba(0.086, 0.549, 1, 0.07), Qt.rgba(1, 1, 1, 0.06))
    readonly property color pressTint: mix(Qt.rgba(0.086, 0.549, 1, 0.14), Qt.rgba(1, 1, 1, 0.12))
    readonly property color dialog: mix("#FFFFFF", "#122238")
    readonly property color inputBorder: mix(Qt.rgba(0.376, 0.490, 0.545, 0.22), "#253B58")
    readonly property color rail: mix("#FFFFFF", "#081524")
    readonly property color bar: mix("#FFFFFF", "#F20A1625")
    readonly property color indicator: mix("#1A168CFF", "#33168CFF")
    readonly property color text: mix("#17202B", "#E6EDF6")
    readonly property color subtleText: mix("#5B6878", "#9FB0C6")
    readonly property color error: mix("#D32F2F", "#FF8A80")
    readonly property color chip: mix("#F1F4F8", "#0D1A2B")
    readonly property color chipSelected: mix("#24168CFF", "#33168CFF")
    readonly property string fontFamily: "Noto Sans CJK SC"
    readonly property string iconFamily: "Material Icons"
}
