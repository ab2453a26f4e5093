import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Chengzhou

// The search box of the home and search screens: the keyword, a clear button
// while there is one, and the search button. The screen keeps the keyword and
// acts on what the box says.
Rectangle {
    id: box
    property string text
    property bool searchEnabled: true
    property alias fieldName: field.objectName
    readonly property bool fieldFocused: field.activeFocus
    signal edited(string text)
    signal submitted()
    // The clear button. It never takes the keyboard: a box that has it keeps
    // it, so the next letters typed go into it; a box that has not stays
    // without it (the home screen then narrows it), and the keyboard, when it
    // was on the button that goes, moves on to the search button.
    signal cleared(bool fieldHadFocus)
    signal fieldFocusChanged(bool focused)
    function focusField() { field.forceActiveFocus() }
    function releaseField() { field.focus = false }

    implicitHeight: 44
    radius: 16
    color: AppTheme.surface
    border.color: field.activeFocus ? AppTheme.accent : AppTheme.inputBorder
    border.width: field.activeFocus ? 1.3 : 1
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 4
        spacing: 0
        TextField {
            id: field
            Layout.fillWidth: true
            placeholderText: "搜索视频"
            background: Item {}
            font.family: AppTheme.fontFamily
            text: box.text
            color: AppTheme.text
            placeholderTextColor: AppTheme.subtleText
            onTextEdited: box.edited(text)
            onActiveFocusChanged: box.fieldFocusChanged(activeFocus)
            onAccepted: box.submitted()
        }
        IconButton {
            id: clearButton
            objectName: "clearSearchButton"
            visible: box.text.length > 0
            iconName: "close"
            iconSize: 18
            tip: "清空"
            onClicked: {
                if (activeFocus)
                    searchButton.forceActiveFocus(Qt.TabFocusReason)
                box.cleared(field.activeFocus)
            }
        }
        IconButton {
            id: searchButton
            objectName: "searchButton"
            iconName: "search"
            enabled: box.searchEnabled
            tip: "搜索"
            onClicked: box.submitted()
        }
    }
}
