import QtQuick
import QtQuick.Controls
import Chengzhou

// An item of an AppMenu: the text in the theme's colour, the current one
// (the rate in use, the source shown) marked and in the accent, the one the
// keyboard or the pointer is on tinted.
MenuItem {
    id: item
    property bool current: false
    font.family: AppTheme.fontFamily
    font.capitalization: Font.MixedCase
    implicitHeight: 40
    leftPadding: 10
    rightPadding: 14
    contentItem: Row {
        spacing: 10
        Icon {
            name: "check"
            size: 18
            color: AppTheme.accentText
            opacity: item.current ? 1 : 0
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "menuItemText"
            textFormat: Text.PlainText
            text: item.text
            font: item.font
            color: item.current ? AppTheme.accentText : AppTheme.text
            opacity: item.enabled ? 1 : 0.45
            elide: Text.ElideRight
            width: item.availableWidth - 28
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 8
        color: item.down ? AppTheme.pressTint : item.highlighted ? AppTheme.hoverTint : "transparent"
        FocusRing { shown: item.highlighted && item.visualFocus; radius: parent.radius }
    }
}
